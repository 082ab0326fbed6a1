// The AnimTrack sampler-data node: class definition, presentation, content
// hash, resource check, symbol, post-build step, creation in a graph and the
// script type "samplerAnimPath".
#include "ps_samplers_animtrack.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_build_options.h"
#include "../Nodegraph/nodegraph_core_create.h"
#include "samplers_node_internal.h"
#include "samplers_script_decl.h"

#include "cp_ast_context.h"
#include "cp_ir_value_range.h"
#include "hbo_class_definition.h"
#include "kr_checksum.h"

#include <cmath>

namespace Flarewisp
{
	// Connects the animation track node to its resource and registers the script type
	// "samplerAnimPath". PostBuild prepares the cached sampler, which _DeclareSamplerSymbol offers
	// to the compiler, while DeclareSamplerSymbol takes one from its caller; both end in
	// _DeclareSymbol. DeclareScriptType builds the type's functions from two tables and three
	// track queries. Each overload gets a trailing context parameter and a hook whose arity counts
	// it.
	CParticleNodeSamplerData_AnimTrack::CParticleNodeSamplerData_AnimTrack() {}
	CParticleNodeSamplerData_AnimTrack::~CParticleNodeSamplerData_AnimTrack() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_AnimTrack::BuildClassDefinition(CParticleNodeSamplerData_AnimTrack *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_AnimTrack>("CParticleNodeSamplerData_AnimTrack");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_AnimTrack)

	CStringUnicode	CParticleNodeSamplerData_AnimTrack::Title() const { return Nodegraph::FromWide(L"AnimTrack"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_AnimTrack::Keywords() const { return Nodegraph::ConstantKeywords("sampler data anim track animtrack spline"); }
	u32		CParticleNodeSamplerData_AnimTrack::SamplerDataType() const { return Nodegraph::DataType_DataAnimPath; }

	void	CParticleNodeSamplerData_AnimTrack::VirtualUnlink()
	{
		// The cached sampler is released before the base class unlinks the node.
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	void	CParticleNodeSamplerData_AnimTrack::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_AnimTrack, CResourceDescriptor_AnimTrack>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_AnimTrack>	CParticleNodeSamplerData_AnimTrack::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_AnimTrack, CResourceDescriptor_AnimTrack>(graph);
	}

	// Feeds the hash in a fixed order: the base data, one fixed-size block of settings, then the
	// path. Changing the order, an offset or the block size changes the hash of every node that
	// has a track resource.
	void	CParticleNodeSamplerData_AnimTrack::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_AnimTrack	*desc = _KindDescriptorIFN<CResourceDescriptor_AnimTrack>();
		// Without a resource of this kind only the base data counts.
		if (desc == nullptr)
			return;
		// Switches take bytes 0 to 3, position 4 to 15, orientation 16 to 27 and scale 28 to 39.
		// The last 8 bytes are hashed too, so the zero fill is what keeps the result repeatable.
		u8	block[48] = {};
		// One bit per switch: translate and scale without rotate give 1 | 4 = 5.
		const u32	switches = (desc->m_TransformTranslate ? 1u : 0u) | (desc->m_TransformRotate ? 2u : 0u) | (desc->m_TransformScale ? 4u : 0u);
		__builtin_memcpy(block, &switches, 4);
		__builtin_memcpy(block + 4, &desc->m_Position, 12);
		__builtin_memcpy(block + 16, &desc->m_Orientation, 12);
		__builtin_memcpy(block + 28, &desc->m_Scale, 12);
		md5.Update(block, sizeof(block));
		// The path varies in length, so it goes last, after the fixed block, where it cannot be
		// confused with another setting. The asset's content is not part of this hash.
		md5.Update(desc->m_AnimResource.Data(), desc->m_AnimResource.Length());
	}

	// Warns only when a path is set and its animation did not load. A node without a resource, or
	// with an empty path, is passed over silently.
	void	CParticleNodeSamplerData_AnimTrack::_CheckResource(CCompilerMessageStream &messages)
	{
		const CResourceDescriptor_AnimTrack	*desc = _KindDescriptorIFN<CResourceDescriptor_AnimTrack>();
		if (desc == nullptr || desc->m_AnimResource.Empty() || desc->HasLoadedAnimation())
			return;
		messages.WarningAt(1601, SamplerNode::NodeLocation(this), "could not load animation track asset \"%s\"", desc->m_AnimResource.Data());
	}

	// Uses the node's own cached sampler, and _StaticSampler decides from the options and
	// overridable what is actually handed on.
	void	CParticleNodeSamplerData_AnimTrack::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	 CStringId nameId, bool overridable)
	{
		// A name id of 0 means there is no name to declare the symbol under.
		if (nameId.Id() == 0)
			return;
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, _StaticSampler(options, overridable, m_CachedSampler.Get()));
	}

	// Same as _DeclareSamplerSymbol, except that the caller's sampler is passed on as it is,
	// without going through _StaticSampler.
	void	CParticleNodeSamplerData_AnimTrack::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		if (nameId.Id() == 0)
			return;
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, sampler);
	}

	void	CParticleNodeSamplerData_AnimTrack::_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
															  CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		// The type name has to match the one DeclareScriptType registers.
		_AddSamplerSymbol(context, allowStatic, registry, nameId, overridable, CStringView("samplerAnimPath"), sampler);
	}

	// Hooked in by FillOverload for the three track queries only; the sampling and transform
	// functions pass false for fold.
	bool	CParticleNodeSamplerData_AnimTrack::_FoldCall(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op,
														  const Compiler::IR::CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
														  u32 out[4], u32 &outOperand)
	{
		return SamplerScript::FoldNothing(ir, options, op, operands, constants, operandCount, out, outOperand);
	}

	//----------------------------------------------------------------------------
	// The script type

	namespace
	{
		using namespace SamplerScript;

		// These ranges are given to the function hooks by address, so they have to outlive the
		// declarations; keep them at namespace scope.
		const SValueRange	kUnbounded = SValueRange::Floats(-INFINITY, INFINITY);
		// For axes and orientations, whose components stay within -1 to 1 when normalized.
		const SValueRange	kUnit = SValueRange::Floats(-1.0f, 1.0f);
		// From zero up to the largest signed 32-bit integer, as a track count cannot be negative.
		const SValueRange	kCount = SValueRange::Ints(0, 2147483647);
		// Shared by trackDuration and trackLength: neither can be negative and neither has an
		// upper bound.
		const SValueRange	kDuration = SValueRange::Floats(0.0f, INFINITY);

		// One sampling function. Each row becomes two overloads, with and without a track index,
		// which share the result type and range.
		struct SSampleRow
		{
			bool				m_Orientation;	// result orientation, else float3
			const SValueRange	*m_Range;
			const char			*m_Name;
			const char			*m_Doc;
		};

// Joined to each description by literal concatenation. It names `b` because the track index is the
// second argument here.
#define QW_TRACK_INDEX_NOTE	" The optional `b` argument is a track index if the animtrack has multiple tracks."
		const SSampleRow	kSampleRows[] =
		{
			{ false, &kUnbounded, "samplePosition", "Samples the position at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnbounded, "sampleScale", "Samples the scale at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ true, &kUnit, "sampleOrientation", "Samples the orientation at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisSide", "Returns the side axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisVertical", "Returns the vertical axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisDepth", "Returns the depth axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisLeft", "Returns the left axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisRight", "Returns the right axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisDown", "Returns the down axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisUp", "Returns the up axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisBackward", "Returns the backward axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
			{ false, &kUnit, "axisForward", "Returns the forward axis at cursor `a` along the track." QW_TRACK_INDEX_NOTE },
		};
#undef QW_TRACK_INDEX_NOTE

		// One position transform. There is no range or result column because all of these return
		// an unbounded float3.
		struct STransformRow
		{
			const char	*m_Name;
			const char	*m_Doc;
		};

// Defined anew with `c`: the input position comes first in these functions, which moves the track
// index to third place.
#define QW_TRACK_INDEX_NOTE	" The optional argument `c` is a track index if the animtrack has multiple tracks."
		const STransformRow	kTransformRows[] =
		{
			{ "transform", "Transforms the input position `a` by the track transforms at cursor `b` along the track." QW_TRACK_INDEX_NOTE },
			{ "translate", "Translates the input position `a` by the track translations at cursor `b` along the track." QW_TRACK_INDEX_NOTE },
			{ "rotate", "Rotates the input position `a` by the track rotations at cursor `b` along the track." QW_TRACK_INDEX_NOTE },
			{ "scale", "Scales the input position `a` by the track scale at cursor `b` along the track." QW_TRACK_INDEX_NOTE },
		};
#undef QW_TRACK_INDEX_NOTE

		typedef CParticleNodeSamplerData_AnimTrack	CNode;

		// One overload: result, explicit arguments, the context, the hooks.
		bool	FillOverload(SCompilerFunctionDecl *decl, const STypes &types, u32 result, std::initializer_list<u32> args, void *strip,
							 const SValueRange *range, bool fold)
		{
			// Catches a failed AddMember or AddOverload, so callers can pass their result straight
			// in.
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(result);
			// Pure, since the result follows from the arguments and a call has no other effect.
			decl->m_CallFlags = Attr_Pure;
			for (u32 type : args)
			{
				if (!AddParam(*decl, type, kArgStream))
					return false;
			}
			// Added after the explicit arguments, so it is always the last parameter. The arity
			// given to Strip is therefore the number of explicit arguments plus one.
			if (!AddContextParam(*decl, types.m_CtxI, kArgStream, "ParticleContextI"))
				return false;
			SetHook(*decl, Slot_Expand, strip);
			// The transform functions pass null here, as their results depend on an input position
			// of any size.
			SetHook(*decl, Slot_FixedRange, range);
			if (fold)
				SetHookFn(*decl, Slot_Fold, &CNode::_FoldCall);
			return true;
		}

		// Picks the context-stripping hook for a parameter count that includes the context: a
		// float and an int make Strip<3>.
		template<u32 _Arity>
		void	*Strip() { return reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<_Arity>); }
	}

	// Registers the type and all its functions, and returns false as soon as any step fails.
	bool	CParticleNodeSamplerData_AnimTrack::DeclareScriptType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		// A name that is already registered ends the call with false, so a second call on the same
		// library does not add the functions twice.
		if (IsValidType(library.FindTypeId(CStringView("samplerAnimPath"))))
			return false;
		const PCompilerTypeClass	cls = RegisterClass(library, "samplerAnimPath");
		if (cls == nullptr)
			return false;
		const STypes	types(library);
		for (const SSampleRow &row : kSampleRows)
		{
			const u32	result = row.m_Orientation ? types.m_Orientation : types.m_Float3;
			// AddOverload is given no name, so it has to follow directly the AddMember it extends.
			// The || guarantees that order and skips the overload if the first declaration fails.
			if (!FillOverload(AddMember(*cls, row.m_Name, row.m_Doc), types, result, { types.m_Float }, Strip<2>(), row.m_Range, false) ||
				!FillOverload(AddOverload(*cls), types, result, { types.m_Float, types.m_Int }, Strip<3>(), row.m_Range, false))
				return false;
		}
		for (const STransformRow &row : kTransformRows)
		{
			SCompilerFunctionDecl	*first = AddMember(*cls, row.m_Name, row.m_Doc);
			if (!FillOverload(first, types, types.m_Float3, { types.m_Float3, types.m_Float }, Strip<3>(), nullptr, false))
				return false;
			// Written only after FillOverload has succeeded, which also proves that the pointer is
			// not null.
			first->m_BindingWord = 0;
			SCompilerFunctionDecl	*second = AddOverload(*cls);
			if (!FillOverload(second, types, types.m_Float3, { types.m_Float3, types.m_Float, types.m_Int }, Strip<4>(), nullptr, false))
				return false;
			second->m_BindingWord = 0;
		}
		// trackCount has no explicit argument, so only the context is counted and it uses
		// Strip<1>. The other two take a track index and use Strip<2>. These are the only
		// functions that get the fold hook.
		return FillOverload(AddMember(*cls, "trackCount", "Returns the number of animation tracks"), types, types.m_Int, {}, Strip<1>(), &kCount, true) &&
			   FillOverload(AddMember(*cls, "trackDuration", "Returns the duration of the specified animation track"), types, types.m_Float, { types.m_Int },
							Strip<2>(), &kDuration, true) &&
			   FillOverload(AddMember(*cls, "trackLength", "Returns the length of the specified animation track"), types, types.m_Float, { types.m_Int },
							Strip<2>(), &kDuration, true);
	}

	bool	CParticleNodeSamplerData_AnimTrack::DeclareContextFree() { return true; }
}
