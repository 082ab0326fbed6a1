// The resource files an effect depends on (textures, meshes, atlases,
// animation tracks, vector fields, text, audio, event streams, materials),
// as listed by CParticleEffect::GatherResourceDependencies (compiled layers
// and exported attribute samplers) and GatherSourceResourceDependencies
// (string fields of the source objects, by semantic code).
//
// Paths are handed over exactly as the effect stores them: nothing is
// normalised, so two spellings of one file (letter case, separators) are two
// records. They come from the effect's file and are untrusted input: a path
// may be absolute or climb out of its folder with "..". Callers that open,
// copy or bake the files must check them against their own roots.
//
// Record types: 0 unspecified, 1 (source: semantic code 1), 2 curve, 3 mesh,
// 4 image, 5 image atlas, 6 grid, 7 animation track, 8 vector field,
// 9 font metrics (a text sampler's; source: semantic code 4), 10 text,
// 11 audio, 12 event stream, 13 (source: semantic code 10, simulation
// caches), 14 renderer material.
//
// The compiled walk lists every file the effect reads at play: besides what
// each sampler samples, a text sampler's font metrics ("FontFile", type 9),
// an image sampler's external atlas ("AtlasDefinition", type 5), an external
// event stream's simulation cache ("EventStreamResource", type 12) and an
// animation track's baked clip (its path with the extension ".qwan", type 7,
// after the named file). Those extra files carry the sampler flag alone.
//
// Record flags: 1 found through a sampler (of a layer or of the attribute
// list), 2 found through a renderer, 4 (source walk) the holding object or
// node is active; bits 3 and up carry the sampler's usage bits moved up by
// three, only those its type uses (curve usage bits 0-1, image 0-3, geometry
// 0-7 and 10-18).
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	class CBaseObject;

	// A plain delegate: an object pointer and a function called with it.
	// Empty when it has no function; Bind makes one from a member function
	// (a virtual one dispatches as usual).
	template<typename _Arg>
	struct TObjectCallback
	{
		typedef bool	(*FFunction)(void *object, _Arg arg);

		void		*m_Object = nullptr;
		FFunction	m_Function = nullptr;

		bool	Empty() const { return m_Function == nullptr; }
		bool	operator()(_Arg arg) const { return m_Function(m_Object, arg); }

		template<typename _Class, bool (_Class::*_Method)(_Arg)>
		static TObjectCallback	Bind(_Class *object)
		{
			TObjectCallback	callback;
			callback.m_Object = object;
			callback.m_Function = [](void *o, _Arg arg) { return (static_cast<_Class*>(o)->*_Method)(arg); };
			return callback;
		}
		static TObjectCallback	FromFunction(void *object, FFunction function)
		{
			TObjectCallback	callback;
			callback.m_Object = object;
			callback.m_Function = function;
			return callback;
		}
	};

	struct SResourceDependency
	{
		enum EType : u32
		{
			Type_Unspecified = 0, Type_Source1 = 1, Type_Curve = 2, Type_Mesh = 3, Type_Image = 4, Type_ImageAtlas = 5,
			Type_Grid = 6, Type_AnimTrack = 7, Type_VectorField = 8, Type_FontMetrics = 9, Type_Text = 10, Type_Audio = 11,
			Type_EventStream = 12, Type_SimCache = 13, Type_Material = 14,
		};
		enum EFlags : u64 { Flag_Sampler = 1, Flag_Renderer = 2, Flag_Active = 4, kUsageShift = 3 };

		// What refers to the path: a renderer and its property (null for the
		// material path).
		struct SReferencer
		{
			const void	*m_Object = nullptr;
			const void	*m_SubObject = nullptr;
		};

		CString						m_Path;
		u32							m_Type = Type_Unspecified;
		u64							m_Flags = 0;
		TSmallArray<SReferencer, 4>	m_Referencers;		// renderer dependencies only

		SResourceDependency() = default;
		SResourceDependency(const CString &path, u32 type, u64 flags) : m_Path(path), m_Type(type), m_Flags(flags) {}
		SResourceDependency(SResourceDependency &&) = default;
		SResourceDependency	&operator=(SResourceDependency &&) = default;
		SResourceDependency(const SResourceDependency &) = delete;
		SResourceDependency	&operator=(const SResourceDependency &) = delete;

		// The record flag bits of a sampler's usage flags (sampler type as
		// in SParticleDeclaration::SSampler::ESamplerType).
		static u64	UsageBits(u32 samplerType, u32 usageFlags);
	};

	typedef TObjectCallback<const SResourceDependency&>	TResourceDependencyCallback;
	// Answers true for an object the source walk leaves out.
	typedef TObjectCallback<const CBaseObject*>			TResourceObjectFilter;
	typedef TArray<SResourceDependency>					CResourceDependencyList;
}
