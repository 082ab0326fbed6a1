// CResourceDescriptor: the base of the objects that describe one sampler
// resource of an effect (which file or inline data, with which settings) and
// hold the runtime sampler descriptor built from them. Sampler-data nodes,
// attribute-sampler declarations and layer compile caches link descriptors.
//
// The base declares no field; the eleven concrete classes (one per sampler
// kind: Curve, DoubleCurve, Shape, AnimTrack, Image, ImageAtlas, VectorField,
// Audio, Text, EventStream, Grid) hold the settings. Each concrete class
// carries its remap type index (TRemappableObjectSpecialization), which the
// particles start-up assigns in that order, 0 to 10, just before registering
// it; the object copies it at construction. A plain CResourceDescriptor has
// the invalid index.
//
// Virtual operations after CBaseObject's: AddUsageFlags (base: ignores
// them), Build (concrete classes rebuild their sampler descriptor first,
// then call the base, which sets the built flag and answers true),
// _DeleteFromFile (clears every link to the descriptor, then unlinks it;
// classes owning sub-objects delete those first) and IsEquivalent (whether
// another descriptor would produce the same sampler; base: false).
//
// No lock: concrete classes that rebuild while their sampler descriptor is
// in use guard it themselves.
#pragma once

#include "ps_remappable_object.h"
#include "ps_samplers_descriptor.h"

#include "hbo_declaration.h"

namespace Flarewisp
{
	class CResourceDescriptor : public HBO::TBaseObjectConstructor<CResourceDescriptor>, public CBaseObject, public TRemappableObject<CResourceDescriptor>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor);
	public:
		explicit CResourceDescriptor(u32 remapTypeIndex = kInvalidIndex);
		~CResourceDescriptor() override;

		virtual void	AddUsageFlags(u32 usageFlags);
		virtual bool	Build();
		virtual void	_DeleteFromFile();
		virtual bool	IsEquivalent(const CResourceDescriptor *other) const;

		// Whether compiled data reads the descriptor: an attribute-sampler
		// declaration or a layer compile cache's sampler entry links it.
		bool			IsLinkedByCompiledData() const;
		// _DeleteFromFile, unless compiled data reads the descriptor: the
		// source object that owns it (a sampler-data node, a timeline track)
		// goes, but a baked effect without its source still samples it.
		void			_DeleteFromFileIFN();

		// The change handler of the concrete classes' fields: announces the
		// change to the referencers; true.
		bool			_NotifyModified();

		bool			IsBuilt() const { return m_Built; }
		CParticleSamplerDescriptor	*SamplerDescriptor() const { return m_SamplerDescriptor.Get(); }

		PParticleSamplerDescriptor	m_SamplerDescriptor;

	protected:
		bool			m_Built = false;
	};
	typedef TRefPtr<CResourceDescriptor>	PResourceDescriptor;

	// Registration of a concrete descriptor class: its remap type index is
	// assigned just before the class registers, and taken back when it is
	// withdrawn (once, whatever the number of calls).
	template<typename _Desc>
	struct TResourceDescriptorRegistration
	{
		static bool		Register()
		{
			TRemappableObject<CResourceDescriptor>::AssignRemapTypeIndex<_Desc>();
			return _Desc::RegisterHandler();
		}
		// Registers, then draws the id of sampler kind `_Kind` (whatever the result).
		template<ESamplerKind _Kind>
		static bool		RegisterAndDraw()
		{
			const bool	registered = Register();
			SamplerKinds::KindID(_Kind);
			return registered;
		}
		static void		Unregister()
		{
			_Desc::UnregisterHandler();
			TRemappableObject<CResourceDescriptor>::ReleaseRemapTypeIndex<_Desc>();
		}
	};

	// A class without remap index registered, then a sampler kind's id drawn.
	template<typename _Class, ESamplerKind _Kind>
	struct TRegisterAndDrawKind
	{
		static bool		Register()
		{
			const bool	registered = _Class::RegisterHandler();
			SamplerKinds::KindID(_Kind);
			return registered;
		}
	};
}
