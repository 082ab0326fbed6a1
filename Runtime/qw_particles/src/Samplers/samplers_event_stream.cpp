// The EventStream sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_event_stream.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "ps_nodegraph_build_options.h"
#include "samplers_node_internal.h"
#include "samplers_script_decl.h"

#include "cp_ir_value_range.h"
#include "hbo_class_definition.h"
#include "kr_checksum.h"

#include <cmath>

namespace Flarewisp
{
	CParticleNodeSamplerData_EventStream::CParticleNodeSamplerData_EventStream() {}
	CParticleNodeSamplerData_EventStream::~CParticleNodeSamplerData_EventStream() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_EventStream::BuildClassDefinition(CParticleNodeSamplerData_EventStream *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_EventStream>("CParticleNodeSamplerData_EventStream");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_EventStream)

	CStringUnicode	CParticleNodeSamplerData_EventStream::Title() const { return Nodegraph::FromWide(L"EventStream"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_EventStream::Keywords() const { return Nodegraph::ConstantKeywords("sampler data event stream"); }
	u32		CParticleNodeSamplerData_EventStream::SamplerDataType() const { return Nodegraph::DataType_DataEventStream; }

	// Empties the cache before the base class unlinks, so the node no longer holds a sampler made
	// from its former resource.
	void	CParticleNodeSamplerData_EventStream::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	// Leaves the creation to the shared helper, which is given the cache to fill.
	// _DeclareSamplerSymbol later reads that cache, so the build step has to run first for a
	// sampler to be available there.
	void	CParticleNodeSamplerData_EventStream::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_EventStream, CResourceDescriptor_EventStream>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_EventStream>	CParticleNodeSamplerData_EventStream::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_EventStream, CResourceDescriptor_EventStream>(graph);
	}

	// Feeds the base data first, then source, resource, times and payload. The order is part of
	// the hash: moving a step changes the result for unchanged content. Without a descriptor only
	// the base data counts.
	void	CParticleNodeSamplerData_EventStream::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_EventStream	*desc = _KindDescriptorIFN<CResourceDescriptor_EventStream>();
		if (desc == nullptr)
			return;
		// The enum is widened to a u32 first, so the number of bytes hashed does not depend on the
		// enum's own storage size.
		const u32	source = u32(desc->m_EventSource);
		md5.Update(&source, sizeof(source));
		// The stream resource counts only when the source is external. Editing it under another
		// source leaves the hash unchanged.
		if (desc->m_EventSource == CResourceDescriptor_EventStream::Source_External)
			md5.Update(desc->m_EventStreamResource.Data(), desc->m_EventStreamResource.Length());
		SamplerNode::HashElements(md5, desc->m_Times.Data(), desc->m_Times.Count(), u32(sizeof(float)));
		for (u32 i = 0; i < desc->m_Payload.Count(); ++i)
		{
			// Null payload entries are skipped and add nothing to the hash.
			if (const CResourceDescriptor_EventStream_Payload *payload = desc->m_Payload[i].Get())
				payload->HashContent(md5);
		}
	}

	// Declares the symbol from the node's own state: it needs a descriptor and a nonzero name, and
	// offers the cached sampler through _StaticSampler. DeclareSamplerSymbol is the other way in,
	// with a sampler from the caller and no descriptor check; both end in _DeclareSymbol.
	void	CParticleNodeSamplerData_EventStream::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	   CStringId nameId, bool overridable)
	{
		if (_KindDescriptorIFN<CResourceDescriptor_EventStream>() == nullptr || nameId.Id() == 0)
			return;
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, _StaticSampler(options, overridable, m_CachedSampler.Get()));
	}

	void	CParticleNodeSamplerData_EventStream::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	  CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		if (nameId.Id() == 0)
			return;
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, sampler);
	}

	void	CParticleNodeSamplerData_EventStream::_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
																CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		// The type name must match the one DeclareScriptType registers, or the symbol would refer
		// to a type that the script library does not have.
		_AddSamplerSymbol(context, allowStatic, registry, nameId, overridable, CStringView("samplerEventStream"), sampler);
	}

	//----------------------------------------------------------------------------
	// The script type

	namespace
	{
		using namespace SamplerScript;

		// SetHook is given the address of this range, so it must outlive the declarations that use
		// it.
		const SValueRange	kDuration = SValueRange::Floats(0.0f, INFINITY);
		const char			kInternalDoc[] = "INTERNAL, do not call directly.";

		// Explicit arguments, then the context of the member.
		bool	FillMember(SCompilerFunctionDecl *decl, u32 result, u32 attributes, std::initializer_list<std::pair<u32, u32>> args, u32 context, const char *contextSymbol)
		{
			// Accepts null so that callers can pass the result of AddMember directly; a failed add
			// and a failed fill then share one error path.
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(result);
			decl->m_CallFlags = attributes;
			// Each pair is a type id followed by its argument flags. `{ i, 0 }` is thus an int
			// without the stream flag, and `{ f, kArgStream }` a float with it.
			for (const std::pair<u32, u32> &arg : args)
			{
				if (!AddParam(*decl, arg.first, arg.second))
					return false;
			}
			return AddContextParam(*decl, context, kArgStream, contextSymbol);
		}
	}

	bool	CParticleNodeSamplerData_EventStream::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }

	// Fills a single class, reusing one that exists without members. If the class already has
	// members it returns false, so unlike the curve types a second call on the same library does
	// not succeed.
	bool	CParticleNodeSamplerData_EventStream::DeclareScriptType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		const STypes	types(library);
		// A type registered earlier without members is filled in place.
		PCompilerTypeClass	cls;
		const u32	existing = library.FindTypeId(CStringView("samplerEventStream"));
		if (IsValidType(existing))
		{
			cls = library.TypeClass(existing);
			if (cls == nullptr || !cls->MemberFunctions().Empty())
				return false;
		}
		else if ((cls = RegisterClass(library, "samplerEventStream")) == nullptr)
			return false;

		const u32	i = types.m_Int, f = types.m_Float;
		// `generate` returns an int3, and `buildPayloadElement` takes an int3 as its first
		// argument. Both are declared impure and use the spawn-side pCtxS-style context symbol
		// "ParticleContextS", while the members after them are pure and use "ParticleContextI".
		SCompilerFunctionDecl	*generate = AddMember(*cls, "generate", kInternalDoc);
		if (!FillMember(generate, types.m_Int3, Attr_Impure, { { types.m_Int2, kArgStream }, { f, kArgStream }, { f, kArgStream } }, types.m_CtxS, "ParticleContextS"))
			return false;
		// Set before the next member is added, while the pointer returned by AddMember is still
		// current.
		generate->m_BindingWord = 0;
		if (!FillMember(AddMember(*cls, "buildPayloadElement", kInternalDoc), i, Attr_Impure, { { types.m_Int3, kArgStream }, { i, 0 } }, types.m_CtxS, "ParticleContextS"))
			return false;
		SCompilerFunctionDecl	*duration = AddMember(*cls, "duration", "Returns the duration in seconds of the event stream.");
		// The empty list leaves the context as the only parameter, so a script calls `duration()`
		// with no arguments.
		if (!FillMember(duration, f, Attr_Pure, {}, types.m_CtxI, "ParticleContextI"))
			return false;
		SetHook(*duration, Slot_FixedRange, &kDuration);
		// The suffix of each name gives its result: F3 returns a float3 and I2 an int2. A name and
		// its type must be changed together.
		const struct { const char *m_Name; u32 m_Result; }	fields[] =
		{
			{ "sampleFieldF1", f }, { "sampleFieldF2", types.m_Float2 }, { "sampleFieldF3", types.m_Float3 }, { "sampleFieldF4", types.m_Float4 },
			{ "sampleFieldI1", i }, { "sampleFieldI2", types.m_Int2 }, { "sampleFieldI3", types.m_Int3 }, { "sampleFieldI4", types.m_Int4 },
		};
		for (const auto &field : fields)
		{
			// The eight members differ only in name and result type. Each takes an int without the
			// stream flag, then an int and a float with it, then the context.
			if (!FillMember(AddMember(*cls, field.m_Name, kInternalDoc), field.m_Result, Attr_Pure, { { i, 0 }, { i, kArgStream }, { f, kArgStream } },
							types.m_CtxI, "ParticleContextI"))
				return false;
		}
		return true;
	}
	bool	CParticleNodeSamplerData_EventStream::DeclareContextFree() { return true; }
}
