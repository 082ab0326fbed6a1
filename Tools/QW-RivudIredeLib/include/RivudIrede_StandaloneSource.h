// The standalone effect source: what an effect borrows from other source
// files copied into its own file, so that the baked file depends on no other
// source (the effect configurations' "SourceConfig" StandaloneSource).
//
// MakeStandaloneSource, over the processed object file:
//   1. the file's effect ("could not load CParticleEffect in '%s' file");
//   2. every template node with a "SubGraphFilePath" (the file's objects,
//      those the cloning adds included) gets a graph of the effect's
//      "Templates" in place of its external one: "SubGraphName" the clone's
//      name, the path emptied. One that cannot be cloned warns "failed
//      recursively cloning template source ('%s' of '%s')" and stays;
//   3. one CEffectMaterialsCache ("could not create materials cache object")
//      with one CRendererMaterialCache per distinct renderer "Material":
//      the material's feature descriptions and, per feature of its renderer
//      interface not listed yet, a CRendererFeatureCache holding a copy of
//      the feature with its exports. A material that is missing or empty, or
//      a feature its interface lacks, fails: "could not create renderer
//      material cache" (a list that cannot grow: "could not add renderer
//      material cache"). An interface that does not load is skipped (its
//      loader says why).
//
// Cloning an external template (CloneExternalTemplate): the template's
// resolved graph ("'%s': external template '%s' from '%s' does not have a
// valid nodegraph" without one) is copied with its nodes, their pins and
// what they own in the graph's own file (sub-graphs of layers and portals,
// spatial-layer storages, sampler descriptors, timelines' tracks, curve and
// event-stream sub-objects) through the text object form, as a new graph:
//   - an external graph met again in the same call (same file and name) is
//     the clone made for it; otherwise a graph of "Templates" with the same
//     content hash is reused;
//   - a new clone takes the external name, "%s_%d" with 1, 2, ... while that
//     name is taken in "Templates"; "Public" false, the other descriptive
//     fields of the external graph;
//   - a template inside it pointing into the effect's own file only loses its
//     path; one pointing elsewhere (or into the external file itself) is
//     cloned in turn. Templates nested 64 deep are refused: "external
//     template nesting deeper than 64 ('%s' of '%s')", the node left as it
//     is, and not tried again. The nested ones are cloned from a work list,
//     never by recursion.
// Template paths and materials are read through the file's context only,
// which treats a path climbing above the pack root as missing.
#pragma once

#include "kr_containers_array.h"
#include "kr_containers_hash.h"
#include "kr_string.h"
#include "kr_string_unicode.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	class CBaseObject;
	class CBaseObjectFile;
	class CMessageStream;
	class CParticleEffect;
	class CParticleNodeGraph;
	class CParticleNodeTemplate;
	class CParticleNodeRendererBase;
	class CEffectMaterialsCache;
	class CRendererMaterialCache;
	typedef TRefPtr<CBaseObject>				PBaseObject;
	typedef TRefPtr<CParticleNodeGraph>			PParticleNodeGraph;
	typedef TRefPtr<CRendererMaterialCache>		PRendererMaterialCache;

	namespace StandaloneSource
	{
		static constexpr u32	kMaxTemplateNesting = 64;

		// The clones of one MakeStandaloneSource call: external graph (its
		// file's path and name) to clone name, and the template nodes of clones
		// left as they were for nesting too deep (not to be tried again).
		struct SClonedTemplate
		{
			CString			m_SourcePath;
			CStringUnicode	m_SourceName;
			CStringUnicode	m_CloneName;
		};
		struct CTemplateCloneMap
		{
			TArray<SClonedTemplate>		m_Clones;
			TArray<const CBaseObject*>	m_TooDeep;
		};

		// False when the configuration's bake must fail (see the header comment).
		bool	MakeStandaloneSource(CBaseObjectFile &file, CMessageStream &messages);

		PParticleNodeGraph	CloneExternalTemplate(CParticleEffect &effect, CParticleNodeTemplate &node, CTemplateCloneMap &clones, CMessageStream &messages);

		// Objects in the order they were added, each once.
		class CObjectSet : public CNonCopyable
		{
		public:
			// False when already there, or when out of memory (told apart by
			// `outFailed`).
			bool	Add(CBaseObject *object, bool &outFailed);
			TMemoryView<CBaseObject* const>	View() const { return m_Objects.View(); }
			u32		Count() const { return m_Objects.Count(); }

		private:
			TArray<CBaseObject*>				m_Objects;
			THashMap<const CBaseObject*, u32>	m_Known;
		};

		// Adds the object and what it owns (see the header comment), each
		// object once, in visit order; false when the set cannot grow.
		bool	CollectGraphObjects(CBaseObject *object, CObjectSet &unique);
		// Copies of the objects in `file`, in their order, with links between
		// them following (links leaving the set are dropped); false for no file,
		// or when the text form cannot be made or read back.
		bool	CloneObjectsIntoFile(TMemoryView<CBaseObject* const> objects, CBaseObjectFile *file, TArray<PBaseObject> &clones, CMessageStream &messages);
		// The material cache of one renderer node, made in `file`; null on failure.
		PRendererMaterialCache	BuildRendererMaterialCache(CBaseObjectFile &file, CParticleNodeRendererBase &renderer, const CEffectMaterialsCache &cache, CMessageStream &messages);
	}
}
