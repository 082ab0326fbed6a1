// The resource-descriptor base: its class definition and default operations.
#include "ps_samplers_resource_desc.h"
#include "ps_effect_attributes.h"
#include "ps_layer_compile_cache.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor::CResourceDescriptor(u32 remapTypeIndex) : TRemappableObject<CResourceDescriptor>(remapTypeIndex) {}
	CResourceDescriptor::~CResourceDescriptor() {}

	HBO::CClassDefinition	*CResourceDescriptor::BuildClassDefinition(CResourceDescriptor *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor>("CResourceDescriptor");
		// A failed allocation is passed on as null, since there would be no definition to
		// finalize.
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor)

	void	CResourceDescriptor::AddUsageFlags(u32) {}

	// The base has nothing to build and only records that it is built, so it cannot fail.
	bool	CResourceDescriptor::Build()
	{
		m_Built = true;
		return true;
	}

	void	CResourceDescriptor::_DeleteFromFile()
	{
		// Clearing the referencers may drop the last outside reference; this one keeps the object
		// alive until Unlink has returned.
		const PResourceDescriptor	hold(this);
		ClearReferencersAll();
		Unlink();
	}

	// The base finds no two descriptors equivalent, not even one with itself, so a derived type
	// has to override this to allow a match.
	bool	CResourceDescriptor::IsEquivalent(const CResourceDescriptor *) const { return false; }

	bool	CResourceDescriptor::IsLinkedByCompiledData() const
	{
		const CReferencerList	&referencers = Referencers();
		for (u32 i = 0; i < referencers.Count(); ++i)
		{
			const CBaseObject	*referencer = referencers[i].m_Referencer.Get();
			// One referencer of these three types is enough. Other referencers do not count, and
			// an empty list gives false.
			if (HBO::Cast<CParticleAttributeSamplerDeclaration>(referencer) != nullptr ||
				HBO::Cast<CLayerCompileCacheAttribSampler>(referencer) != nullptr ||
				HBO::Cast<CLayerCompileCacheSampler>(referencer) != nullptr)
				return true;
		}
		return false;
	}

	void	CResourceDescriptor::_DeleteFromFileIFN()
	{
		// While compiled data still refers to the descriptor, it is kept and nothing changes.
		if (!IsLinkedByCompiledData())
			_DeleteFromFile();
	}

	bool	CResourceDescriptor::_NotifyModified()
	{
		NotifyReferencers();
		return true;
	}
}
