// The VectorField sampler-data node: class definition, presentation, content
// hash, resource check, symbol, post-build step, creation in a graph, and the
// script type "samplerVectorField" with its folding and range hooks.
#include "ps_samplers_vectorfield.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "ps_nodegraph_build_options.h"
#include "samplers_node_internal.h"
#include "samplers_script_decl.h"
#include "samplers_vectorfield_bound.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"
#include "hbo_class_definition.h"
#include "kr_checksum.h"

#include <bit>
#include <cmath>

namespace Flarewisp
{
	CParticleNodeSamplerData_VectorField::CParticleNodeSamplerData_VectorField() {}
	CParticleNodeSamplerData_VectorField::~CParticleNodeSamplerData_VectorField() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_VectorField::BuildClassDefinition(CParticleNodeSamplerData_VectorField *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_VectorField>("CParticleNodeSamplerData_VectorField");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_VectorField)

	CStringUnicode	CParticleNodeSamplerData_VectorField::Title() const { return Nodegraph::FromWide(L"VectorField"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_VectorField::Keywords() const { return Nodegraph::ConstantKeywords("sampler data turbulence vectorfield"); }
	u32		CParticleNodeSamplerData_VectorField::SamplerDataType() const { return Nodegraph::DataType_DataVectorField; }

	// Lets go of the cached sampler before the base class unlinks. A symbol declared from this
	// node afterwards finds a null pointer and is left unbound.
	void	CParticleNodeSamplerData_VectorField::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	// Deals with m_CachedSampler, the object that _DeclareSamplerSymbol offers to the compiler.
	// While it is null the symbol is still declared, only without a sampler for the fold and range
	// hooks.
	void	CParticleNodeSamplerData_VectorField::PostBuild()
	{
		_PostBuildCachedSampler<CParticleSamplerCPU_Turbulence, CResourceDescriptor_VectorField>(m_CachedSampler, 0);
	}

	TRefPtr<CParticleNodeSamplerData_VectorField>	CParticleNodeSamplerData_VectorField::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_VectorField, CResourceDescriptor_VectorField>(graph);
	}

	// Hashes the base data, then a fixed block, then the resource path if the source is external.
	// A node without a VectorField descriptor adds only the base data.
	void	CParticleNodeSamplerData_VectorField::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_VectorField	*desc = _KindDescriptorIFN<CResourceDescriptor_VectorField>();
		if (desc == nullptr)
			return;
		// The gain multiplier goes in by its bit pattern, 1.0 as 0x3F800000, so no rounding or
		// text conversion can make two different values hash alike.
		const u32	block[4] = { u32(desc->m_DataSource), desc->m_Strength == 0.0f ? 1u : 0u, std::bit_cast<u32>(desc->m_GainMultiplier), 0 };
		md5.Update(block, sizeof(block));
		if (desc->m_DataSource == CResourceDescriptor_VectorField::Source_External)
			md5.Update(desc->m_VectorFieldResource.Data(), desc->m_VectorFieldResource.Length());
	}

	namespace
	{
		// A loaded field with data.
		bool	FieldLoaded(const CResourceDescriptor_VectorField &desc)
		{
			return desc.m_VectorField.Get() != nullptr && !desc.m_VectorField->Empty();
		}
	}

	// The data source decides what is checked. Procedural turbulence is judged by its gain
	// multiplier and never by a resource, while the other case warns only if a path is given and
	// no field with data came of it.
	void	CParticleNodeSamplerData_VectorField::_CheckResource(CCompilerMessageStream &messages)
	{
		const CResourceDescriptor_VectorField	*desc = _KindDescriptorIFN<CResourceDescriptor_VectorField>();
		if (desc == nullptr)
			return;
		if (desc->m_DataSource == CResourceDescriptor_VectorField::Source_Procedural)
		{
			// A NaN differs from 1.0 too.
			if (!(desc->m_GainMultiplier == 1.0f))
				messages.WarningAt(1613, SamplerNode::NodeLocation(this), "%s",
								   "dangerous turbulence: has its 'GainMultiplier' different from 1.0, this will produce unstable noise, prefer keeping this to 1");
			return;
		}
		if (desc->m_VectorFieldResource.Empty() || FieldLoaded(*desc))
			return;
		messages.WarningAt(1614, SamplerNode::NodeLocation(this), "could not load vectorfield asset \"%s\"", desc->m_VectorFieldResource.Data());
	}

	void	CParticleNodeSamplerData_VectorField::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	   CStringId nameId, bool overridable)
	{
		const CResourceDescriptor_VectorField	*desc = _KindDescriptorIFN<CResourceDescriptor_VectorField>();
		if (desc == nullptr)
			return;
		// The cached sampler is offered only if the node may be optimised, a script cannot replace
		// it and the sampler optimisation is on. If one of these fails, the symbol is declared all
		// the same but with a null sampler, so calls compile and just lose folding and tight
		// ranges.
		bool	allowed = !m_NeverOptimize && !overridable && options.m_SamCfl;
		// A named grid that did not load must not be bound: its hooks would read no data.
		if (desc->m_DataSource == CResourceDescriptor_VectorField::Source_External && !desc->m_VectorFieldResource.Empty())
			allowed = allowed && FieldLoaded(*desc);
		if (nameId.Id() == 0)
			return;
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, allowed ? m_CachedSampler.Get() : nullptr);
	}

	// Takes the sampler from the caller instead of the node's cache. _AddSamplerSymbol still drops
	// it when the symbol is overridable or m_SamCfl is off, but no descriptor is looked at here,
	// so whether the field has loaded is for the caller to settle.
	void	CParticleNodeSamplerData_VectorField::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																	  CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		if (nameId.Id() == 0)
			return;
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, sampler);
	}

	void	CParticleNodeSamplerData_VectorField::_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
																CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		_AddSamplerSymbol(context, allowStatic, registry, nameId, overridable, CStringView("samplerVectorField"), sampler);
	}

	//----------------------------------------------------------------------------
	// Compiler hooks of "sample"

	namespace
	{
		using namespace Compiler::IR;

		// A call of "sample" with its 2 to 4 operands on a sampler external.
		bool	IsSampleCall(const CCompilerIR &ir, const SOp_Generic &op, u32 operandCount)
		{
			// The operand range covers both overloads before and after the context is stripped:
			// position, scene and particle context make 3, or 2 once stripped, and the extra float
			// makes 4 or 3. The index test comes before anyone looks up the bound object through
			// that external.
			return op.m_Opcode == Opcode_FunctionCall && operandCount >= 2 && operandCount <= 4 && op.m_ExternalIndex < ir.Externals().Count();
		}

		const CParticleSamplerCPU_Turbulence	*BoundTurbulence(const CCompilerIR &ir, const SOp_Generic &op)
		{
			// The cast is unchecked. It relies on these hooks being installed on the "sample"
			// member of samplerVectorField only, whose symbols are declared with turbulence
			// samplers.
			return static_cast<const CParticleSamplerCPU_Turbulence*>(SamplerScript::BoundObject(ir, op));
		}

		void	Unbounded(SValueRange &out) { SValueRange::SetFull(out, BaseType_Float3); }

		// The grid's value range times `factor`, or false when there is none to
		// trust (no range, or a product that is NaN).
		bool	GridRange(CVectorField &field, float factor, SValueRange &out)
		{
			{
				// Compiles on several threads may share the field.
				static CCriticalSection	s_Lock;
				CCriticalSectionScope	scope(s_Lock);
				// The minimum and maximum are worked out on first need and kept in the field for
				// later calls. The flag is tested again afterwards, as it tells whether the helper
				// came up with a range.
				if (field.m_HasValueRange == 0)
					Helpers::GetVector3MinMax(field);
				if (field.m_HasValueRange == 0)
					return false;
			}
			// Stored bounds are unscaled, so both scales are applied here. With a minimum of -1, a
			// maximum of 3 and f = -2, the products are 2 and -6, which are stored as -6 to 2.
			const float	f = factor * field.m_ValueScale;
			float	lo[4] = { 0, 0, 0, 0 }, hi[4] = { 0, 0, 0, 0 };
			for (u32 c = 0; c < 3; ++c)
			{
				const float	a = field.m_ValueMin[c] * f;
				const float	b = field.m_ValueMax[c] * f;
				// A NaN, such as zero times infinity, fails every ordering test, so the selection
				// below would yield ends that bound nothing.
				if (std::isnan(a) || std::isnan(b))
					return false;
				// A negative scale swaps the ends.
				lo[c] = a < b ? a : b;
				hi[c] = a < b ? b : a;
			}
			out = SValueRange::Floats(0.0f, 0.0f);
			// The loop above fills three lanes. The fourth keeps its initial 0 to 0, since the
			// sample is a float3.
			for (u32 c = 0; c < 4; ++c)
				out.SetLaneFloat(c, lo[c], hi[c]);
			return true;
		}
	}

	// Replaces a call by the zero vector when its bound sampler is empty. An unbound sampler may
	// be anything at run time and one with data has to be evaluated, so both are refused with the
	// output untouched. The arguments do not matter, so their constants are ignored.
	bool	CParticleNodeSamplerData_VectorField::_FoldSample(CCompilerIR &ir, const SIROptimizerOptions &, const SOp_Generic &op, const CRegID *,
															  const SCompilerIRConstant *const *, u32 operandCount, u32 out[4], u32 &)
	{
		if (!IsSampleCall(ir, op, operandCount))
			return false;
		const CParticleSamplerCPU_Turbulence	*sampler = BoundTurbulence(ir, op);
		if (sampler == nullptr || !sampler->Empty())
			return false;
		for (u32 i = 0; i < 4; ++i)
			out[i] = 0;
		return true;
	}

	// Narrows the result range in steps: unbound gives the full range, empty gives zero,
	// procedural noise gives a computed bound, and a grid gives its scaled extremes. False means
	// that the instruction is not a usable sample call; lacking a better bound still returns true
	// with the full range.
	bool	CParticleNodeSamplerData_VectorField::_SampleRange(const CCompilerIR *module, CCompilerIRRangesBuilder *, const SIROptimizerOptions *options,
															   const SOp_Generic *instruction, SValueRange *outRange)
	{
		if (module == nullptr || instruction == nullptr || outRange == nullptr || !IsSampleCall(*module, *instruction, instruction->OperandCount()))
			return false;
		SValueRange	&out = *outRange;
		// Set before any other test, so each early return below leaves a valid, if wide, answer.
		Unbounded(out);
		const CParticleSamplerCPU_Turbulence	*sampler = BoundTurbulence(*module, *instruction);
		if (sampler == nullptr)
			return true;
		if (sampler->Empty())
		{
			// Agrees with _FoldSample, which turns the same call into zeros.
			out = SValueRange::Floats(0.0f, 0.0f);
			return true;
		}
		const CResourceDescriptor_VectorField	*desc = sampler->VectorFieldDescriptor();
		if (desc != nullptr && desc->m_DataSource == CResourceDescriptor_VectorField::Source_Procedural)
		{
			// Only the values that the bound depends on are copied, so TurbulenceBound needs no
			// access to the descriptor or the sampler.
			VectorFieldRange::STurbulenceSettings	s;
			s.m_Strength = desc->m_Strength;
			s.m_GlobalScale = desc->m_GlobalScale;
			s.m_Wavelength = desc->m_Wavelength;
			s.m_Lacunarity = desc->m_Lacunarity;
			s.m_Gain = desc->m_Gain;
			s.m_GainMultiplier = desc->m_GainMultiplier;
			s.m_FlowFactor = desc->m_FlowFactor;
			s.m_DivergenceFactor = desc->m_DivergenceFactor;
			s.m_Octaves = desc->m_Octaves;
			s.m_Interpolator = u32(desc->m_Interpolator);
			s.m_FastFakeFlow = desc->m_FastFakeFlow;
			float	bound = 0.0f;
			// The noise can take either sign, hence the symmetric range: a bound of 3.5 gives -3.5
			// to 3.5. On failure the full range set at the start remains.
			if (VectorFieldRange::TurbulenceBound(s, bound))
				out = SValueRange::Floats(-bound, bound);
			return true;
		}
		// Reading the grid needs the static-resource optimisations.
		if (options == nullptr || (options->m_Switches & SIROptimizerOptions::Switch_SamplerCFL) == 0)
			return true;
		(void)sampler->SamplerDescriptor();
		CVectorField	*field = nullptr;
		float			factor = 1.0f;
		if (desc != nullptr)
		{
			// The descriptor's own field goes first and the sampler's is the fallback. Either may
			// be null, which the test before GridRange catches.
			field = desc->m_VectorField.Get() != nullptr ? desc->m_VectorField.Get() : sampler->m_VectorField.Get();
			factor = desc->m_Strength * desc->m_GlobalScale;
		}
		else
		{
			field = sampler->m_VectorField.Get();
			// With no descriptor the strength comes from the grid descriptor, or is 1 if there is
			// none, which leaves the field's own scale as the only factor.
			factor = sampler->m_GridDescriptor != nullptr ? sampler->m_GridDescriptor->m_Strength : 1.0f;
		}
		// A local takes the result, so that a grid without a usable range cannot disturb the full
		// range already in the output.
		SValueRange	grid;
		if (field != nullptr && GridRange(*field, factor, grid))
			out = grid;
		return true;
	}

	//----------------------------------------------------------------------------
	// The script type

	bool	CParticleNodeSamplerData_VectorField::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }

	// Declares "sample" in two forms, the second with one more float, and installs the fold,
	// expand and range hooks on both. It fails without a library, if the type already exists or if
	// a declaration cannot be added.
	bool	CParticleNodeSamplerData_VectorField::DeclareScriptType(SCompilerEnvironment &environment)
	{
		using namespace SamplerScript;
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		if (IsValidType(library.FindTypeId(CStringView("samplerVectorField"))))
			return false;
		const PCompilerTypeClass	cls = RegisterClass(library, "samplerVectorField");
		if (cls == nullptr)
			return false;
		const STypes	types(library);
		SCompilerFunctionDecl	*decls[2] = { AddMember(*cls, "sample", ""), nullptr };
		if (decls[0] == nullptr || (decls[1] = AddOverload(*cls)) == nullptr)
			return false;
		for (u32 o = 0; o < 2; ++o)
		{
			SCompilerFunctionDecl	&decl = *decls[o];
			decl.m_ResultType = s32(types.m_Float3);
			decl.m_CallFlags = Attr_Pure;
			// The chain of || runs left to right and so fixes the parameter order: position, the
			// float of the second form, scene context, particle context. The particle context has
			// to stay last because the expand hook strips the last operand.
			if (!AddParam(decl, types.m_Float3, kArgStream) || (o == 1 && !AddParam(decl, types.m_Float, kArgStream)) ||
				!AddContextParam(decl, types.m_SceneCtx, 0, "SceneContext") || !AddContextParam(decl, types.m_CtxI, kArgStream, "ParticleContextI"))
				return false;
			SetHookFn(decl, Slot_Fold, &_FoldSample);
			// The template argument is the full parameter count with both contexts, 3 for the
			// first form and 4 for the second. A new parameter must raise it, or the hook would no
			// longer recognise the call.
			decl.m_Binding[Slot_Expand] = o == 0 ? reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<3>)
												 : reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<4>);
			SetHookFn(decl, Slot_Range, &_SampleRange);
		}
		return true;
	}
	bool	CParticleNodeSamplerData_VectorField::DeclareContextFree() { return true; }
}
