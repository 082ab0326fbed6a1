// The script types of the curve kinds: "samplerCurve1" to "samplerCurve4"
// with their six members and compiler hooks, "samplerDoubleCurve1" to
// "samplerDoubleCurve4" with `sample`, and the intrinsic signatures that let
// the expansion differentiate `sample` into `derive` and integrate it into
// `integrate`.
#include "ps_samplers_curve.h"
#include "samplers_script_decl.h"

#include "cp_intrinsic_signatures.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <math.h>

namespace Flarewisp
{
	namespace
	{
		using namespace SamplerScript;

		typedef CParticleNodeSamplerData_Curve	C;

		// Both flag sets feed the script declarations below and the signatures of
		// DeclareIntrinsicSignatures, so a change here reaches both and they cannot drift apart.
		constexpr u32	kCallFlags = Attr_Pure;
		constexpr u32	kArgFlags = kArgStream;

		const char	kDocSample[] = "Samples the curve at coordinate `a` on the horizontal axis.\nThe return type is a `float` vector whose dimension matches the curve dimension.\na 1D curve will return a `float`, 3D curve will return a `float3`, etc...";
		const char	kDocDerive[] = "Computes the derivative of the curve sampler curve at coordinate `a` on the horizontal axis.\nReturn type is a `float` vector whose dimension matches the curve dimension.\nEach `xyzw` element of the result will contain the derivative of each of the separate curve components.";
		const char	kDocIntegrate[] = "Computes the integral of the curve sampler curve between coordinates `a` and `b` on the horizontal axis.\nReturn type is a `float` vector whose dimension matches the curve dimension.\nEach `xyzw` element of the result will contain the integral of each of the separate curve components.";
		const char	kDocSampleCDF[] = "Treats the curve as a Probability Density Function (PDF), and samples its Cumulative Density Function (CDF) at coordinate `a` on the horizontal axis.\nOnly works for `float` curves (single channel / 1D).\nUseful to get custom random distributions by doing `Curve.sampleCDF(rand(0,1))`";
		const char	kDocGeodesicCursor[] = "Treats the curve as a path that is walked with a constant speed.\nReturn the cursor (where to sample the curve).\nThe input is expected to be in `[0,1]` range. For exemple, `geodesicCursor(speed * time / geodesicLength)` will make the point evolving at `speed` in world's units.";
		const char	kDocGeodesicLength[] = "Treats the curve as a path that is walked with a constant speed.\nReturn the length of the geodesic curve.";

		// The hook slots store the addresses of these ranges, not copies. They therefore live at
		// namespace scope and must outlast each declaration that points at them.
		alignas(16) const SValueRange	kUnitRange = SValueRange::Floats(0.0f, 1.0f);
		alignas(16) const SValueRange	kPositiveRange = SValueRange::Floats(0.0f, INFINITY);
		alignas(16) const SValueRange	kAnyRange = SValueRange::Floats(-INFINITY, INFINITY);

		// One row per script member. DeclareScriptType turns a row into a declaration for each
		// curve dimension, so a plain new member needs a row and a higher kMemberCount, not new
		// code.
		struct SCurveMember
		{
			const char			*m_Name;
			const char			*m_Doc;
			// Counts the explicit float arguments only; the hidden context is added separately.
			// For example, `integrate` has 2 here and ends up with three parameters.
			u32					m_ArgCount;
			// With a 3D curve, true gives a float3 result, as for `sample`, and false gives a
			// single float, as for `geodesicLength`.
			bool				m_CurveResult;		// float<d>, else float
			bool				m_OnlyFloat1;
			// The order must match the hook parameters of SetHooks, which receives the four
			// entries by position. As they are all untyped pointers, the compiler cannot catch a
			// swapped pair.
			void				*m_Hooks[4];		// fold, call expansion, range, fixed range
		};

		// Drops const so that a range's address fits an untyped slot. The ranges are const
		// objects, so nothing may write through the resulting pointer.
		void	*Hook(const void *p) { return const_cast<void*>(p); }

		const SCurveMember	*Members()
		{
			// A row gives either a range function, as `sample` does, or a fixed range, as the last
			// three members do, or neither. The table is a function-local static, so it is filled
			// on the first call to Members().
			static const SCurveMember	kMembers[] =
			{
				{ "sample", kDocSample, 1, true, false, { reinterpret_cast<void*>(&C::_FoldSample), reinterpret_cast<void*>(&C::_InlineSample), reinterpret_cast<void*>(&C::_SampleRange), nullptr } },
				{ "derive", kDocDerive, 1, true, false, { reinterpret_cast<void*>(&C::_FoldDerive), reinterpret_cast<void*>(&C::_InlineDerive), nullptr, nullptr } },
				{ "integrate", kDocIntegrate, 2, true, false, { nullptr, reinterpret_cast<void*>(&C::_InlineIntegrate), nullptr, nullptr } },
				{ "sampleCDF", kDocSampleCDF, 1, false, true, { nullptr, reinterpret_cast<void*>(&C::_InlineUnitCursor), nullptr, Hook(&kUnitRange) } },
				{ "geodesicCursor", kDocGeodesicCursor, 1, false, false, { nullptr, reinterpret_cast<void*>(&C::_InlineGeodesicCursor), nullptr, Hook(&kAnyRange) } },
				{ "geodesicLength", kDocGeodesicLength, 0, false, false, { nullptr, reinterpret_cast<void*>(&C::_StripContext1), nullptr, Hook(&kPositiveRange) } },
			};
			return kMembers;
		}
		// Must equal the number of rows in Members(). That function returns a bare pointer, so the
		// array size is lost and the loop in DeclareScriptType relies on this value alone.
		constexpr u32	kMemberCount = 6;
	}

	// Registers one class per dimension and fills it by walking the Members() table. The first
	// failure returns false at once, and whatever was added before it stays in the library.
	bool	CParticleNodeSamplerData_Curve::DeclareScriptType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		// The context types are the script built-ins'; without them the hidden
		// argument has no valid type and calls will not resolve.
		const u32	contextType = library.FindTypeId(CStringView("pCtxI"));
		for (u32 d = 1; d <= 4; ++d)
		{
			// Relies on the float base types being consecutive: d = 1 gives BaseType_Float itself
			// and d = 3 gives BaseType_Float + 2, the three-component type.
			const CStringView	name = CParticleSamplerDescriptor_Curve::SamplerTypeName(BaseType_Float + s32(d) - 1);
			// A name that is already registered is skipped, so repeating the call after a success
			// adds no duplicate members and still returns true.
			if (IsValidType(library.FindTypeId(name)))
				continue;
			PCompilerTypeClass	cls = RegisterClass(library, name);
			if (cls == nullptr)
				return false;
			const u32	curveType = library.TypeIdOfValueType(BaseType_Float + s32(d) - 1);
			const u32	floatType = library.TypeIdOfValueType(BaseType_Float);
			for (u32 m = 0; m < kMemberCount; ++m)
			{
				const SCurveMember	&row = Members()[m];
				// Leaves out `sampleCDF` above one dimension: samplerCurve1 gets six members, the
				// other three types get five.
				if (row.m_OnlyFloat1 && d != 1)
					continue;
				// Each declaration is completed before the next member is added, so no pointer to
				// it is held while more are appended.
				SCompilerFunctionDecl	*decl = AddMember(*cls, row.m_Name, row.m_Doc);
				if (decl == nullptr)
					return false;
				decl->m_ResultType = s32(row.m_CurveResult ? curveType : floatType);
				decl->m_CallFlags = kCallFlags;
				for (u32 a = 0; a < row.m_ArgCount; ++a)
				{
					if (!AddParam(*decl, floatType, kArgFlags))
						return false;
				}
				// The context must come after the explicit arguments. The signatures in
				// DeclareIntrinsicSignatures place it last too, and the two layouts have to agree.
				if (!AddContextParam(*decl, contextType, kArgFlags, "ParticleContextI"))
					return false;
				SetHooks(*decl, row.m_Hooks[0], row.m_Hooks[1], row.m_Hooks[2], row.m_Hooks[3]);
			}
		}
		return true;
	}

	// Builds one `sample` member with two overloads per dimension, the first taking one float and
	// the second two, each followed by the context. Neither overload gets hooks, unlike the
	// members of the single curve.
	bool	CParticleNodeSamplerData_DoubleCurve::DeclareScriptType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		for (u32 d = 1; d <= 4; ++d)
		{
			const CStringView	name = CParticleSamplerDescriptor_DoubleCurve::SamplerTypeName(BaseType_Float + s32(d) - 1);
			if (IsValidType(library.FindTypeId(name)))
				continue;
			PCompilerTypeClass	cls = RegisterClass(library, name);
			if (cls == nullptr)
				return false;
			const u32	contextType = library.FindTypeId(CStringView("pCtxI"));
			const u32	curveType = library.TypeIdOfValueType(BaseType_Float + s32(d) - 1);
			const u32	floatType = library.TypeIdOfValueType(BaseType_Float);
			SCompilerFunctionDecl	*first = AddMember(*cls, "sample", kDocSample);
			if (first == nullptr)
				return false;
			// AddOverload is given only the class, and the code below finds the overloads through
			// the last member. No other member may be added between this call and the one that
			// adds `sample`.
			SCompilerFunctionDecl	*second = AddOverload(*cls);
			if (second == nullptr)
				return false;
			// Append may have moved the first overload.
			first = &cls->MemberFunctions().Last().m_Overloads[0];
			SCompilerFunctionDecl	*decls[2] = { first, second };
			for (u32 o = 0; o < 2; ++o)
			{
				SCompilerFunctionDecl	&decl = *decls[o];
				decl.m_ResultType = s32(curveType);
				decl.m_CallFlags = kCallFlags;
				// Overload 0 runs this once and overload 1 twice, which yields the one-float and
				// two-float forms.
				for (u32 a = 0; a <= o; ++a)
				{
					if (!AddParam(decl, floatType, kArgFlags))
						return false;
				}
				if (!AddContextParam(decl, contextType, kArgFlags, "ParticleContextI"))
					return false;
			}
		}
		return true;
	}

	// Registers eight signatures for `sample`: four dimensions without the context argument in
	// pass 0, then the same four with it in pass 1. Each names `derive` as its derivative and
	// `integrate` as its antiderivative, with the same hooks as their rows in Members().
	bool	CParticleNodeSamplerData_Curve::DeclareIntrinsicSignatures()
	{
		using namespace Compiler;
		const CStringId	contextName("pCtxI");
		// An empty context name falls back to the id of "class", so the context argument still
		// carries a name id.
		const u32		contextNameId = !contextName.Empty() ? contextName.Id() : CStringId("class").Id();
		const u32		floatName = CStringId("float").Id();
		bool			ok = true;
		for (u32 pass = 0; pass < 2; ++pass)
		{
			for (u32 d = 1; d <= 4; ++d)
			{
				const s32	resultType = BaseType_Float + s32(d) - 1;
				auto	addArgs = [&](TArray<SIntrinsicArgument> &args, u32 count) -> bool
				{
					// The pass number adds the context slot. For `integrate`, count is 2: pass 0
					// makes two floats, and pass 1 adds a third argument at index 2, which is the
					// context.
					for (u32 i = 0; i < count + pass; ++i)
					{
						SIntrinsicArgument	a;
						const bool	context = i == count;
						// No type library is passed to this method, so the context has no type id
						// to give. It carries -1 and is identified by its name instead.
						a.m_Type = context ? -1 : BaseType_Float;
						a.m_Name = context ? contextNameId : floatName;
						a.m_Flags = kArgFlags;
						if (args.PushBack(a) == kInvalidIndex)
							return false;
					}
					return true;
				};
				auto	fillTemplate = [&](SIntrinsicCallTemplate &t, const char *name, u32 count, void *fold, void *expand) -> bool
				{
					t.m_Name = CStringId(name).Id();
					t.m_ResultType = resultType;
					t.m_Flags = kCallFlags;
					t.m_TimesDerivative = 1;
					// The slots keep the order used in SCurveMember: fold, call expansion, range,
					// fixed range. The copy below takes its size from m_Data, which must therefore
					// not exceed four pointers.
					void	*slots[4] = { fold, expand, nullptr, nullptr };
					__builtin_memcpy(t.m_Data, slots, sizeof(t.m_Data));
					t.m_Aux = kInvalidIndex;
					return addArgs(t.m_Arguments, count);
				};
				SIntrinsicSignature	s;
				bool	built = s.m_Owners.PushBack(CStringId(CParticleSamplerDescriptor_Curve::SamplerTypeName(resultType)).Id()) != kInvalidIndex;
				s.m_Name = CStringId("sample").Id();
				s.m_ReturnType = resultType;
				s.m_Word = kCallFlags;
				built = built && addArgs(s.m_Arguments, 1);
				// Both entries are emplaced even if an earlier step failed. Their indices are
				// checked before they are used to reach the templates.
				const u32	di = s.m_Derivatives.Emplace();
				const u32	ii = s.m_Antiderivatives.Emplace();
				built = built && di != kInvalidIndex && ii != kInvalidIndex;
				built = built && fillTemplate(s.m_Derivatives[di], "derive", 1, reinterpret_cast<void*>(&C::_FoldDerive), reinterpret_cast<void*>(&C::_InlineDerive));
				built = built && fillTemplate(s.m_Antiderivatives[ii], "integrate", 2, nullptr, reinterpret_cast<void*>(&C::_InlineIntegrate));
				// The registration stands to the left of `ok`, so an earlier failure does not
				// short-circuit it. The remaining dimensions are still registered, and the final
				// result is still false.
				ok = (built && FindOrAddIntrinsicSignature(s)) && ok;
			}
		}
		return ok;
	}
}
