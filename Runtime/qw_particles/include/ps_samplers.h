// CParticleNodeSamplerData: the base of the graph nodes that stand for one
// sampled data resource (curve, double curve, shape, image, image atlas,
// audio, vector field, grid, text, anim track, event stream), one class per
// kind in ps_samplers_<kind>.h.
//
// Fields after CParticleNode's: "NeverOptimize" (never hand a CPU sampler of
// the resource to the compiler) and, in category "Internal", "ResourceDesc",
// the link to the kind's CResourceDescriptor, which holds every setting.
// Both mark the content hash dirty. A node has no input pin and one output
// pin "Data" of the kind's sampler data type (14 to 23), made by the kind's
// CreateNode. ExecStage and ExecFrequency are hidden (state 2).
//
// Lifecycle: built with its graph (Build fails without ResourceDesc, then
// builds the descriptor first); post-built (the kinds with a cached sampler
// make it once from the descriptor, under one lock shared by every kind,
// and keep it until the node is unlinked or destroyed); compiled (the front
// end calls _CheckResource, then _DeclareSamplerSymbol, and asks the data
// type); deleted (the descriptor leaves the file with the node unless an
// attribute-sampler declaration or a layer compile cache still links it).
//
// Also here: the ten default CPU samplers (one per data type, without
// resource) that stand in for sampler declarations without a resource, the
// symbol declaration shared by the kinds, and the call rewrite that drops a
// member call's trailing context argument.
#pragma once

#include "ps_nodegraph_graph.h"
#include "ps_samplers_cpu.h"

#include "hbo_context.h"
#include "kr_locks.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	class CCompilerASTContext;
	class CCompilerMessageStream;
	class CCompilerSymbolRegistry;
	class CCompilerIRFunctionEditor;
	struct SEffectBuildOptions;
	struct SIROptimizerOptions;
	class CCompilerIR;

	class CParticleNodeSamplerData : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData);
	public:
		// The symbol record values of a sampler (see _AddSamplerSymbol).
		static constexpr u32	kSymbolClass = 8;
		static constexpr u32	kSymbolCategory = 2;
		enum EBindingKind : u32 { Binding_Fixed = 1, Binding_Replaceable = 2 };

		CParticleNodeSamplerData();
		~CParticleNodeSamplerData() override;

		u32				_ExecStageState() const override { return 2; }
		u32				_ExecFrequencyState() const override { return 2; }
		// False, with an error naming the node, when ResourceDesc holds no
		// descriptor of the kind (a damaged file); otherwise the descriptor
		// builds first.
		bool			Build() override;
		void			DeleteNode() override;

		// Called by the graph front end for each compiled node.
		virtual void	_CheckResource(CCompilerMessageStream &messages);
		// Declares the node's sampler, named `nameId`, as a symbol of the kind's
		// script type in `registry`; `overridable`: the sampler may be replaced
		// at run time (an effect attribute sampler).
		virtual void	_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable);
		virtual u32		SamplerDataType() const;

		// The first referencer of `object` that is a sampler-data node of any kind.
		static CParticleNodeSamplerData	*FindReferencingNode(const CBaseObject *object);

		// The default samplers: made once at start-up, null for codes outside
		// 14-23 and before start-up or after shutdown.
		static bool					CreateDefaultSamplers();
		static void					ReleaseDefaultSamplers();
		static CParticleSamplerCPU	*DefaultSampler(u32 dataType);

		// The lock of every kind's post-build step.
		static CCriticalSection		&PostBuildLock();

		// The static sampler a kind may bind: none with NeverOptimize, for an
		// overridable sampler or when the options forbid static samplers.
		CParticleSamplerCPU	*_StaticSampler(const SEffectBuildOptions &options, bool overridable, CParticleSamplerCPU *cached) const;
		// Declares `nameId` (nothing for id 0 or a type the library does not
		// know) with symbol class 8, binding kind 1 (2 when overridable),
		// category 2 and the bound object only when given, allowed and not
		// overridable. A name the registry holds already keeps its first symbol.
		static void		_AddSamplerSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry, CStringId nameId,
										  bool overridable, CStringView typeName, CParticleSamplerCPU *sampler);

		// The rewrite the kinds' call-rebinding hooks share: a call of `arity`
		// N whose last operand is its particle context (an "ir" register), on
		// a sampler fixed at build time, loses that operand and calls the
		// signature without it. False, the call unchanged, otherwise (already
		// N - 1 operands, a replaceable sampler, another operand class, ...).
		static bool		_StripContextArgument(CCompilerIRFunctionEditor &editor, u32 position, u32 arity);
		// The hook form of it, stored in a member declaration's call-expansion slot.
		template<u32 _Arity>
		static bool		_StripContext(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return _StripContextArgument(editor, position, _Arity);
		}

		// ResourceDesc when it holds a descriptor: a file may link an object of
		// any class there.
		CResourceDescriptor	*ResourceDesc() const { return HBO::Cast<CResourceDescriptor>(_LinkedObject()); }

		static u32		NeverOptimizeFieldIndex();
		static u32		ResourceDescFieldIndex();

		// Saved fields.
		bool								m_NeverOptimize = false;
		HBO::TClassLink<CResourceDescriptor>	m_ResourceDesc;

	protected:
		// The linked object as it was loaded: file data may link any class, so
		// it is tested before it is taken as a descriptor.
		CBaseObject	*_LinkedObject() const { return m_ResourceDesc.TRefPtr<CBaseObject>::Get(); }

		// ResourceDesc as the kind's descriptor class; asserts "desc != null"
		// and yields null when the link is empty or of another class. For
		// callers that hold a built node: Build refuses a node without its
		// kind's descriptor, so that no file reaches the assertion. The node's
		// own operations (hash, post-build, compile hooks), which a loaded
		// file may run before any build, use the form without assertion.
		template<typename _Desc>
		_Desc		*_KindDescriptor() const
		{
			_Desc	*desc = _KindDescriptorIFN<_Desc>();
			QW_RELEASE_ASSERT_MESSAGE(desc != nullptr, "desc != null");
			return desc;
		}
		template<typename _Desc>
		_Desc		*_KindDescriptorIFN() const { return HBO::Cast<_Desc>(_LinkedObject()); }
		// The kind's descriptor when ResourceDesc holds one (base: any
		// descriptor), else null.
		virtual CResourceDescriptor	*_KindResourceDesc() const { return ResourceDesc(); }

		// The post-build step of the kinds with a cached sampler.
		template<typename _Sampler, typename _Desc>
		void		_PostBuildCachedSampler(TRefPtr<_Sampler> &cache, u32 usageFlags)
		{
			CCriticalSectionScope	scope(PostBuildLock());
			_Desc	*desc = HBO::Cast<_Desc>(_LinkedObject());
			if (cache == nullptr && desc != nullptr)
				cache = _Sampler::CreateFromResource(nullptr, desc, kInvalidIndex, usageFlags);
		}

		// A kind's CreateNode: node and descriptor in the graph's file, the
		// link, the output pin "Data", Build, then the graph's AddNode. Null
		// whenever a step fails (a node that cannot have its descriptor too).
		// `prepareDesc`, when given, sets the new descriptor's own defaults
		// before the node is set up with it.
		template<typename _Node, typename _Desc>
		static TRefPtr<_Node>	_CreateNode(CParticleNodeGraph *graph, void (*prepareDesc)(_Desc &) = nullptr);
		static bool		_SetUpNewNode(CParticleNodeSamplerData *node, CResourceDescriptor *desc, CParticleNodeGraph *graph);
	};
	typedef TRefPtr<CParticleNodeSamplerData>	PParticleNodeSamplerData;

	template<typename _Node, typename _Desc>
	TRefPtr<_Node>	CParticleNodeSamplerData::_CreateNode(CParticleNodeGraph *graph, void (*prepareDesc)(_Desc &))
	{
		if (graph == nullptr)
			return nullptr;
		const TRefPtr<_Node>	node = HBO::CContext::NewObject<_Node>(graph->File());
		const TRefPtr<_Desc>	desc = HBO::CContext::NewObject<_Desc>(graph->File());
		if (node == nullptr || desc == nullptr)
		{
			if (node != nullptr)
				node->RemoveFromFile();
			if (desc != nullptr)
				desc->RemoveFromFile();
			return nullptr;
		}
		if (prepareDesc != nullptr)
			prepareDesc(*desc);
		if (!_SetUpNewNode(node.Get(), desc.Get(), graph))
			return nullptr;
		return node;
	}
}
