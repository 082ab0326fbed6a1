// The "shape" namespace of parametric-coordinate builders and disassemblers,
// and the "shapeType" enumeration that the shape sampler's `type` member
// answers in.
//
// The encodings that need a shape's own maths (box surfaces, spheres,
// capsules, cylinders, cones, the regular patterns, mesh volumes) are CPU
// functions bound by name; the plain bit moves compile inline, giving the very
// words the shape descriptors read: mesh vertices (index, 0, 0), mesh
// surfaces (3t, u, v) as SSurfacePCoords holds them, box volumes (u, v, w).
#include "ps_samplers_shape.h"
#include "samplers_script_decl.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_builtin_expansions.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

namespace Flarewisp
{
	namespace
	{
		enum : u32
		{
			Row_Mul = 3,
			Row_Add = 0,
			Row_LessEqual = 24,
			Row_GreaterEqual = 26,
			Row_LogicalAnd = 29,
			Func_All = 51,
		};

		CCompilerASTNode	*Op(CCompilerASTContext *ctx, const SCompilerLocation &loc, u32 row, CCompilerASTNode *a, CCompilerASTNode *b)
		{
			return a != nullptr && b != nullptr ? CCompilerASTNodeOperator::Create(ctx, loc, row, a, b) : nullptr;
		}

		CCompilerASTNode	*Swizzle(CCompilerASTContext *ctx, const SCompilerLocation &loc, CCompilerASTNode *a, std::initializer_list<s32> codes)
		{
			return a != nullptr ? CCompilerASTNodeVectorSwizzler::CreateFromCode(ctx, loc, a, TMemoryView<const s32>(codes.begin(), u32(codes.size()))) : nullptr;
		}

		CCompilerASTNode	*IntConstant(CCompilerASTContext *ctx, const SCompilerLocation &loc, s32 value)
		{
			const CCompilerTypeLibrary	*lib = ctx != nullptr ? ctx->TypeLibrary().Get() : nullptr;
			if (lib == nullptr)
				return nullptr;
			return CCompilerASTNodeConstant<s32>::Create(ctx, loc, lib->TypeIdOfValueType(BaseType_Int), 1, &value);
		}
	}

	//----------------------------------------------------------------------------
	// Node builders

	CCompilerASTNode	*CParticleNodeSamplerData_Shape::_ShapeExpandAsInt(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
																		  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		return CCompilerASTNodeReinterpret::Create(context, location, args[0], BaseType_Int);
	}

	CCompilerASTNode	*CParticleNodeSamplerData_Shape::_ShapeExpandAsFloat(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
																			CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		return CCompilerASTNodeReinterpret::Create(context, location, args[0], BaseType_Float);
	}

	CCompilerASTNode	*CParticleNodeSamplerData_Shape::_ShapeExpandMeshVertexPCoords(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
																					  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		using namespace Compiler;
		return Swizzle(context, location, args[0], { Swizzle_X, Swizzle_Zero, Swizzle_Zero });
	}

	CCompilerASTNode	*CParticleNodeSamplerData_Shape::_ShapeExpandMeshSurfacePCoords(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
																					   CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 2))
			return nullptr;
		const CCompilerTypeLibrary	*lib = context != nullptr ? context->TypeLibrary().Get() : nullptr;
		if (lib == nullptr)
			return nullptr;
		// Word 0 is the triangle's first index in a triangle list, as the mesh
		// surface coordinates hold it.
		CCompilerASTNode	*parts[2] =
		{
			Op(context, location, Row_Mul, args[0], IntConstant(context, location, 3)),
			CCompilerASTNodeReinterpret::Create(context, location, args[1], BaseType_Int),
		};
		if (parts[0] == nullptr || parts[1] == nullptr)
			return nullptr;
		return CCompilerASTNodeLocalConstruction::Create(context, location, nullptr, TMemoryView<CCompilerASTNode* const>(parts, 2),
														 lib->TypeIdOfValueType(BaseType_Int3), 0);
	}

	CCompilerASTNode	*CParticleNodeSamplerData_Shape::_ShapeExpandIsValidMeshSurface(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
																					   CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
	{
		if (!Compiler::ArgumentsPresent(args, 1))
			return nullptr;
		using namespace Compiler;
		// A mesh surface coordinate: a triangle offset that is not negative and
		// two barycentric weights u, v >= 0 with u + v <= 1. NaN and infinite
		// weights fail those comparisons, so they need no test of their own.
		// The arguments are used three times: each use gets its own clone.
		CCompilerASTNode	*p0 = args[0];
		CCompilerASTNode	*p1 = args[0]->Clone(context);
		CCompilerASTNode	*p2 = args[0]->Clone(context);
		if (p1 == nullptr || p2 == nullptr)
			return nullptr;
		CCompilerASTNode	*offsetOk = Op(context, location, Row_GreaterEqual, Swizzle(context, location, p0, { Swizzle_X }), IntConstant(context, location, 0));
		CCompilerASTNode	*uv = CCompilerASTNodeReinterpret::Create(context, location, Swizzle(context, location, p1, { Swizzle_Y, Swizzle_Z }), BaseType_Float);
		CCompilerASTNode	*positive = Op(context, location, Row_GreaterEqual, uv, CreateFloatConstant(context, location, 0.0f));
		CCompilerASTNode	*allPositive = positive != nullptr ? CCompilerASTNodeMathFunction::Create(context, location, Func_All, positive, nullptr, kVoidTypeId) : nullptr;
		CCompilerASTNode	*u = CCompilerASTNodeReinterpret::Create(context, location, Swizzle(context, location, p2, { Swizzle_Y }), BaseType_Float);
		CCompilerASTNode	*v = CCompilerASTNodeReinterpret::Create(context, location, Swizzle(context, location, p2->Clone(context), { Swizzle_Z }), BaseType_Float);
		CCompilerASTNode	*inside = Op(context, location, Row_LessEqual, Op(context, location, Row_Add, u, v), CreateFloatConstant(context, location, 1.0f));
		return Op(context, location, Row_LogicalAnd, Op(context, location, Row_LogicalAnd, offsetOk, allPositive), inside);
	}

	//----------------------------------------------------------------------------
	// Declarations

	namespace
	{
		struct SHelperOverload
		{
			s32						m_Result;
			s32						m_Params[3];
			u32						m_ParamCount;
			u32						m_CallFlags;
			FCompilerCallBuilder	m_Builder;
		};

		struct SHelperFunction
		{
			const char		*m_Name;
			const char		*m_Help;
			u32				m_OverloadCount;
			SHelperOverload	m_Overloads[3];
		};

		constexpr u32	kBound = SamplerScript::Attr_Pure;
		typedef CParticleNodeSamplerData_Shape	S;

		// In declaration order: the three functions with several overloads are
		// declared where they stand here.
		const SHelperFunction	kHelpers[] =
		{
			{ "buildPCoordsMesh", "Builds parametric coordinates for shapes of type `mesh`", 3, {
				{ BaseType_Int3, { BaseType_Int, BaseType_Float3 }, 2, kBound, nullptr },
				{ BaseType_Int3, { BaseType_Int, BaseType_Float2 }, 2, 0, &S::_ShapeExpandMeshSurfacePCoords },
				{ BaseType_Int3, { BaseType_Int }, 1, 0, &S::_ShapeExpandMeshVertexPCoords } } },
			{ "buildPCoordsBox", "Builds parametric coordinates for shapes of type `box`", 2, {
				{ BaseType_Int3, { BaseType_Float3 }, 1, 0, &S::_ShapeExpandAsInt },
				{ BaseType_Int3, { BaseType_Int, BaseType_Float2 }, 2, kBound, nullptr } } },
			{ "buildPCoordsBoxRegular", "Builds parametric coordinates for shapes of type `box`\nThe generated PCoords represent points laid out on a pseudo-regular pattern", 1, {
				{ BaseType_Int3, { BaseType_Int, BaseType_Int }, 2, kBound, nullptr } } },
			{ "buildPCoordsSphere", "Builds parametric coordinates for shapes of type `sphere`", 1, {
				{ BaseType_Int3, { BaseType_Float2, BaseType_Float }, 2, kBound, nullptr } } },
			{ "buildPCoordsSphereRegular", "Builds parametric coordinates for shapes of type `sphere`\nThe generated PCoords represent points laid out on a pseudo-regular pattern", 1, {
				{ BaseType_Int3, { BaseType_Int, BaseType_Int }, 2, kBound, nullptr } } },
			{ "buildPCoordsCapsule", "Builds parametric coordinates for shapes of type `capsule`", 1, {
				{ BaseType_Int3, { BaseType_Float, BaseType_Float, BaseType_Float }, 3, kBound, nullptr } } },
			{ "buildPCoordsCylinder", "Builds parametric coordinates for shapes of type `cylinder`", 1, {
				{ BaseType_Int3, { BaseType_Float, BaseType_Float, BaseType_Float }, 3, kBound, nullptr } } },
			{ "buildPCoordsCylinderRegular", "Builds parametric coordinates for shapes of type `cylinder`\nThe generated PCoords represent points laid out on a pseudo-regular pattern", 1, {
				{ BaseType_Int3, { BaseType_Int, BaseType_Int }, 2, kBound, nullptr } } },
			{ "buildPCoordsCone", "Builds parametric coordinates for shapes of type `cone`", 2, {
				{ BaseType_Int3, { BaseType_Float, BaseType_Float, BaseType_Float }, 3, kBound, nullptr },
				{ BaseType_Int3, { BaseType_Float, BaseType_Float }, 2, kBound, nullptr } } },
			{ "buildPCoordsConeRegular", "Builds parametric coordinates for shapes of type `cone`\nThe generated PCoords represent points laid out on a pseudo-regular pattern", 1, {
				{ BaseType_Int3, { BaseType_Int, BaseType_Int }, 2, kBound, nullptr } } },
			{ "disassemblePCoordsBoxSurface", "Disassembles <b>surface</b> parametric coordinates for shapes of type `box`\n\n`UV = out.xy;`\n`FaceID = asint(out.z);`", 1, {
				{ BaseType_Float3, { BaseType_Int3 }, 1, kBound, nullptr } } },
			{ "disassemblePCoordsBoxVolume", "Disassembles <b>volume</b> parametric coordinates for shapes of type `box`\n\n`UVW = out.xyz;`", 1, {
				{ BaseType_Float3, { BaseType_Int3 }, 1, 0, &S::_ShapeExpandAsFloat } } },
			{ "disassemblePCoordsSphere", "Disassembles parametric coordinates for shapes of type `sphere`\n\n`Angles = out.xy;`\n`Radius = out.z;`", 1, {
				{ BaseType_Float3, { BaseType_Int3 }, 1, kBound, nullptr } } },
			{ "disassemblePCoordsCapsule", "Disassembles parametric coordinates for shapes of type `capsule`\n\n`Height = out.x;`\n`Angle = out.y;`\n`Radius = out.z;`", 1, {
				{ BaseType_Float3, { BaseType_Int3 }, 1, kBound, nullptr } } },
			{ "disassemblePCoordsCylinder", "Disassembles parametric coordinates for shapes of type `cylinder`\n\n`Height = out.x;`\n`Angle = out.y;`\n`Radius = out.z;`", 1, {
				{ BaseType_Float3, { BaseType_Int3 }, 1, kBound, nullptr } } },
			{ "disassemblePCoordsCone", "Disassembles parametric coordinates for shapes of type `cone`\n\n`Height = out.x;`\n`Angle = out.y;`\n`Radius = out.z;`", 1, {
				{ BaseType_Float3, { BaseType_Int3 }, 1, kBound, nullptr } } },
			{ "isValidPCoordsMeshSurface", "Checks if the input PCoords are valid mesh surface-sampling PCoords", 1, {
				{ BaseType_Bool, { BaseType_Int3 }, 1, 0, &S::_ShapeExpandIsValidMeshSurface } } },
		};

		struct SShapeTypeConstant
		{
			const char	*m_Name;
			s32			m_Value;
			const char	*m_Help;
		};

		const SShapeTypeConstant	kShapeTypes[] =
		{
			{ "box", 0, "Box shape" },
			{ "sphere", 1, "Sphere shape" },
			{ "ellipsoid", 2, "Sphere shape with additional parameters such as non-uniform scale & cut-plane" },
			{ "cylinder", 3, "Cylinder shape" },
			{ "capsule", 4, "Capsule shape" },
			{ "cone", 5, "Cone shape" },
			{ "mesh", 6, "Triangle mesh shape, defined by an external mesh resource" },
			{ "collection", 7, "Collection of meshes" },
		};

		bool	FillOverload(SCompilerFunctionDecl &decl, const CCompilerTypeLibrary &lib, const SHelperOverload &o)
		{
			decl.m_ResultType = s32(lib.TypeIdOfValueType(o.m_Result));
			decl.m_CallFlags = o.m_CallFlags;
			decl.m_Builder = o.m_Builder;
			for (u32 i = 0; i < o.m_ParamCount; ++i)
			{
				if (!SamplerScript::AddParam(decl, lib.TypeIdOfValueType(o.m_Params[i]), SamplerScript::kArgStream))
					return false;
			}
			return true;
		}
	}

	bool	CParticleNodeSamplerData_Shape::DeclareShapeHelpers(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		if (environment.m_RootRegistry == nullptr)
			environment.m_RootRegistry = CCompilerSymbolRegistry::Create();
		if (environment.m_RootRegistry == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		CCompilerSymbolRegistry	&root = *environment.m_RootRegistry;
		static const char	kNamespaceHelp[] = "Helpers to build shape parametric coordinates from scratch";
		const CStringId		shapeId("shape");
		PCompilerSymbolRegistry	ns = root.CreateNamespace(shapeId, shapeId, kNamespaceHelp);
		if (ns == nullptr)
			return false;

		const PCompilerTypeClass	shapeType = SamplerScript::RegisterClass(library, "shapeType");
		if (shapeType == nullptr)
			return false;
		const u32	intType = library.TypeIdOfValueType(BaseType_Int);
		for (const SShapeTypeConstant &c : kShapeTypes)
		{
			if (!SamplerScript::AddConstant(*shapeType, c.m_Name, intType, c.m_Value, c.m_Help))
				return false;
		}

		for (const SHelperFunction &f : kHelpers)
		{
			SCompilerFunctionDecl	*first = ns->AddSymbolByName(CStringView(f.m_Name), f.m_Help);
			if (first == nullptr || !FillOverload(*first, library, f.m_Overloads[0]))
				return false;
			const u32	slot = ns->FindSymbol(CStringId(f.m_Name));
			if (slot == kInvalidIndex)
				return false;
			CCompilerOverloadList	&overloads = ns->GetSymbol(slot).m_Overloads;
			for (u32 o = 1; o < f.m_OverloadCount; ++o)
			{
				SCompilerFunctionDecl	*decl = overloads.Append();
				if (decl == nullptr || !FillOverload(*decl, library, f.m_Overloads[o]))
					return false;
			}
		}
		return true;
	}
}
