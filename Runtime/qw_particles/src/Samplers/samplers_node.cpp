// The sampler-data node base: its class definition, build, deletion, the
// shared post-build lock, creation in a graph and the unique-id counter.
#include "ps_samplers.h"
#include "ps_particles.h"

#include "hbo_class_definition.h"
#include "kr_log.h"

namespace Flarewisp
{
	CParticleNodeSamplerData::CParticleNodeSamplerData() {}
	CParticleNodeSamplerData::~CParticleNodeSamplerData() {}

	// Both fields report changes through _NotifyModified. The names given here are also the keys
	// of the two field-index lookups below, so they must be renamed together.
	HBO::CClassDefinition	*CParticleNodeSamplerData::BuildClassDefinition(CParticleNodeSamplerData *p)
	{
		typedef CParticleNodeSamplerData	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeSamplerData");
		if (def == nullptr)
			return nullptr;
		def->AddField("NeverOptimize", p->m_NeverOptimize,
					  HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_OnModified(&C::_NotifyModified) |
					  HBO::FieldProp_Description("When enabled, the graph optimizer will not perform static-resource optimizations.\n(skips CFL & ICB passes for this resource)"))
			.SetCategory("Internal")
			.AddField("ResourceDesc", p->m_ResourceDesc, HBO::FieldProp_OnModified(&C::_NotifyModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData)

	u32		CParticleNodeSamplerData::NeverOptimizeFieldIndex() { static const u32 s_Index = FindFieldIndex("NeverOptimize"); return s_Index; }
	// The first result is kept for the rest of the run, whatever it was, so the first call must
	// come once the field can be found.
	u32		CParticleNodeSamplerData::ResourceDescFieldIndex() { static const u32 s_Index = FindFieldIndex("ResourceDesc"); return s_Index; }

	void	CParticleNodeSamplerData::_CheckResource(CCompilerMessageStream &) {}
	void	CParticleNodeSamplerData::_DeclareSamplerSymbol(CCompilerASTContext &, const SEffectBuildOptions &, CCompilerSymbolRegistry *, CStringId, bool) {}
	// A kind that keeps this base answer gets 0 as the type of its "Data" pin in _SetUpNewNode.
	u32		CParticleNodeSamplerData::SamplerDataType() const { return 0; }

	bool	CParticleNodeSamplerData::Build()
	{
		// A file may leave the link empty or point it at another kind: such a
		// node is refused here, before anything takes it for a sampler.
		CResourceDescriptor	*desc = _KindResourceDesc();
		if (desc == nullptr)
		{
			// Fetched for the message alone: it tells an empty link ("none") from one that points
			// at an object of another kind.
			const CBaseObject	*linked = _LinkedObject();
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Sampler node \"%s\" (%s) holds no descriptor of its kind (%s): not built",
					  GetPathName().Str(), HandlerName().Str(), linked != nullptr ? linked->HandlerName().Str() : "none");
			return false;
		}
		// The descriptor is built before the node, and its failure stops the base build from
		// running.
		if (!desc->Build())
			return false;
		return CParticleNode::Build();
	}

	void	CParticleNodeSamplerData::DeleteNode()
	{
		// Clearing the referencers can drop the last outside reference to this node; this one
		// keeps it alive until the function returns.
		const PParticleNodeSamplerData	hold(this);
		m_HashDirty = true;
		ClearReferencersAll();
		// A reference of its own keeps the descriptor usable while it leaves the file and the base
		// class deletes the node.
		const PResourceDescriptor	desc(ResourceDesc());
		if (desc != nullptr)
			desc->_DeleteFromFileIFN();
		CParticleNode::DeleteNode();
	}

	CParticleNodeSamplerData	*CParticleNodeSamplerData::FindReferencingNode(const CBaseObject *object)
	{
		if (object == nullptr)
			return nullptr;
		const CReferencerList	&referencers = object->Referencers();
		for (u32 i = 0; i < referencers.Count(); ++i)
		{
			// The cast gives null for referencers of other classes, which are skipped. With
			// several sampler nodes on one object, the first in list order is returned.
			if (CParticleNodeSamplerData *node = HBO::Cast<CParticleNodeSamplerData>(referencers[i].m_Referencer.Get()))
				return node;
		}
		return nullptr;
	}

	CCriticalSection	&CParticleNodeSamplerData::PostBuildLock()
	{
		// A function-local static is initialised once, on first use, even when several threads
		// arrive together, and every caller shares it.
		static CCriticalSection	s_Lock;
		return s_Lock;
	}

	bool	CParticleNodeSamplerData::_SetUpNewNode(CParticleNodeSamplerData *node, CResourceDescriptor *desc, CParticleNodeGraph *graph)
	{
		const HBO::PLinkValue	link(desc);
		// The order matters: Build refuses a node without descriptor, so the link is set first,
		// and the graph receives the node only once it has its pin and is built. The first failure
		// skips the remaining steps.
		bool	ok = node->SetField(ResourceDescFieldIndex(), &link) &&
					 node->AddOutputPin(CStringView("Data"), Nodegraph::EDataType(node->SamplerDataType()), true) != kInvalidIndex &&
					 node->Build() && graph->AddNode(node);
		if (!ok)
		{
			// A rejected node leaves the file with its descriptor.
			node->DeleteNode();
			// DeleteNode reaches the descriptor through the node's link, which is not there if
			// SetField itself failed, so a descriptor still in a file is removed here.
			if (desc->File() != nullptr)
				desc->RemoveFromFile();
		}
		return ok;
	}

	namespace Nodegraph
	{
		namespace
		{
			u32		g_NextUniqueID = 0;
		}

		// Returns the value before the increment, so the first id is 0. Relaxed ordering is enough
		// because the counter publishes no other data.
		u32		NextUniqueID() { return __atomic_fetch_add(&g_NextUniqueID, 1u, __ATOMIC_RELAXED); }
	}
}
