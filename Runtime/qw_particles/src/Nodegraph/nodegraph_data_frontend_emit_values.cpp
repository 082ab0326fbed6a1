// Emission of the value nodes: literals, vector construction and splitting,
// swizzles, permutations and casts.
#include "nodegraph_data_frontend_emit.h"
#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_swizzle.h"
#include "ps_nodegraph_nodes_type_cast.h"
#include "ps_nodegraph_nodes_vector.h"
#include "ps_nodegraph_pin_ref.h"

#include "nodegraph_data_frontend_emit_builder.h"

#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef CParticleNodeTemplateExport	CExport;

			// The bool vector type of `dimension` components (1 to 4).
			EDataType	_BoolVectorType(u32 dimension)
			{
				// The bool types follow one another by width: 3 components give DataType_Bool + 2.
				// Anything outside 1 to 4 is read as four components, so 0 also gives
				// DataType_Bool + 3.
				return EDataType(DataType_Bool + s32(dimension >= 1 && dimension <= 4 ? dimension - 1 : 3));
			}

			// The signed swizzle from a Mode's frame into the global frame;
			// component k reads input |s[k]| - 1, negated when s[k] < 0.
			CInt3	_ModeSwizzle(s32 mode)
			{
				// Modes are numbered one above the coordinate frames, hence the subtraction. Call
				// this only after _UsesModeSwizzle has accepted the mode, which keeps the cast
				// within the frames.
				return CCoordinateFrame::TransitionSwizzle(ECoordinateFrame(mode - 1), CCoordinateFrame::GlobalFrame(), false);
			}

			// Axes can be exchanged only among three components; with other dimensions the mode is
			// ignored.
			bool	_UsesModeSwizzle(u32 dimension, s32 mode)
			{
				return dimension == 3 && mode >= CoordinateAccess_SUF_RightHanded && mode <= CoordinateAccess_SFU_LeftHanded;
			}

			// The input of a one-input node; null when the walk must fail.
			CCompilerASTNode	*_ReadUnary(SASTGenerationContext &ctx, const CParticleNode &node, u32 fallback)
			{
				// The output pin is checked here as well, so callers can bind OutputPin(0) without
				// testing it again.
				if (node.InputPin(0) == nullptr || node.OutputPin(0) == nullptr)
					return nullptr;
				return ctx.ResolvePinValue(node.InputPin(0), fallback);
			}
		}

		// Turns the stored literal into a constant of the node's type. Three-component coordinates
		// and scales are converted to the global frame here, at build time, so the emitted
		// constant needs no further axis change.
		bool	EmitConstantNode(SNodeEmission &emission)
		{
			const CParticleNodeConstant	*nodeOf = HBO::Cast<CParticleNodeConstant>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeConstant	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			const CParticleNodePinOut	*out = node.OutputPin(0);
			if (out == nullptr)
				return false;
			const EDataType			type = node.Type();
			const SDataTypeInfo		&row = DataTypeInfo(type);
			const s32				semantic = node.EffectiveSemantic();
			const bool				coordinate = semantic == CExport::Semantic_3DCoordinate;
			const bool				scale = semantic == CExport::Semantic_3DScale;
			const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
			SCompilerLocation		at(location);
			// Only coordinates and scales carry the transform word; it is put on a copy of the
			// location, which leaves the node's own location as it was.
			if (coordinate || scale)
				at.m_Trailing[LocationWord_MetaData] = CoordinateMetaWordOf(node.TransformSpace(), node.EffectiveTransformMode());

			CCompilerASTNode	*value = nullptr;
			if (row.m_ScalarType == DataType_Bool)
			{
				// Each lane is reduced to exactly 0 or 1, whatever non-zero value is stored.
				const u8	b[4] = { u8(node.m_ValueB.x() ? 1 : 0), u8(node.m_ValueB.y() ? 1 : 0), u8(node.m_ValueB.z() ? 1 : 0), u8(node.m_ValueB.w() ? 1 : 0) };
				value = MakeBoolVectorConstant(ctx.m_ASTContext, at, row, b);
			}
			else if (row.m_ScalarType == DataType_Int)
			{
				s32	v[4] = { node.m_ValueI.x(), node.m_ValueI.y(), node.m_ValueI.z(), node.m_ValueI.w() };
				if ((coordinate || scale) && type == DataType_Int3)
				{
					// Integer scales keep their signs: there is no magnitude-only form of a permutation of ints.
					const CInt3	t = CCoordinateFrame::TransposeInt3(ECoordinateFrame(0), global, CInt3(v[0], v[1], v[2]), false);
					v[0] = t.x();
					v[1] = t.y();
					v[2] = t.z();
				}
				value = MakeIntConstant(ctx.m_ASTContext, at, row, v);
			}
			else if (row.m_ScalarType == DataType_Float || type == DataType_Orientation)
			{
				float	v[4] = { node.m_ValueF.x(), node.m_ValueF.y(), node.m_ValueF.z(), node.m_ValueF.w() };
				if ((coordinate || scale) && (type == DataType_Float3 || type == DataType_Orientation))
				{
					// The last argument is true for scales only, so that an axis change reorders
					// them without turning a factor negative, while coordinates do change sign.
					const CFloat3	t = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, CFloat3(v[0], v[1], v[2]), scale);
					v[0] = t.x();
					v[1] = t.y();
					v[2] = t.z();
				}
				// Orientations are stored in degrees and emitted in radians. Only the first three
				// lanes are converted; the fourth is passed on as stored.
				if (type == DataType_Orientation)
				{
					const CFloat3	radians = DegreesToRadians3(CFloat3(v[0], v[1], v[2]));
					v[0] = radians.x();
					v[1] = radians.y();
					v[2] = radians.z();
				}
				value = MakeFloatConstant(ctx.m_ASTContext, at, row, v);
			}
			// A type that matches none of the branches leaves the value null, and the walk fails.
			return value != nullptr && ctx.BindOutputPin(out, value);
		}

		bool	EmitConstructorNode(SNodeEmission &emission)
		{
			const CParticleNodeConstructor	*nodeOf = HBO::Cast<CParticleNodeConstructor>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeConstructor	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			const u32	dimension = node.m_Dimension;
			// The upper bound protects the four-element array below, and a vector of no components
			// cannot be built.
			if (node.OutputPin(0) == nullptr || dimension == 0 || dimension > 4)
				return false;
			const bool			swizzled = _UsesModeSwizzle(dimension, node.m_Mode);
			CCompilerASTNode	*values[4] = {};
			for (u32 i = 0; i < dimension; ++i)
			{
				// With a swizzle the components may have to be negated, so the fallback type is an
				// int; otherwise no fallback is named.
				values[i] = ctx.ResolvePinValue(node.InputPin(i), swizzled ? u32(DataType_Int) : 0u);
				if (values[i] == nullptr)
					return false;
			}
			if (swizzled)
			{
				const CInt3			s = _ModeSwizzle(node.m_Mode);
				const SEmitBuilder	b(ctx, location);
				// The inputs are kept aside because `values` is overwritten while it is being
				// permuted. For s = (3, -1, 2) the result is input 2, minus input 0, input 1;
				// without the copy the second step would read the slot the first has just
				// replaced.
				CCompilerASTNode	*read[3] = { values[0], values[1], values[2] };
				for (u32 k = 0; k < 3; ++k)
				{
					// The swizzle is one-based so that its sign can mark every axis: -1 means
					// input 0 negated. A zero entry would give -1 here and is refused.
					const s32	source = (s[k] < 0 ? -s[k] : s[k]) - 1;
					if (source < 0 || source > 2)
						return false;
					values[k] = s[k] < 0 ? b.Unary(EmitOp_Neg, read[source]) : read[source];
					if (values[k] == nullptr)
						return false;
				}
			}
			CCompilerASTNode	*value = CCompilerASTNodeLocalConstruction::Create(ctx.m_ASTContext, location, nullptr,
																				 TMemoryView<CCompilerASTNode* const>(values, dimension), Compiler::kAutoTypeId, dimension);
			return value != nullptr && ctx.BindOutputPin(node.OutputPin(0), value);
		}

		// Binds one output pin per component, going through the same signed swizzle as the
		// constructor: output k takes component |s[k]| - 1, negated for a negative entry. A
		// missing pin or part fails the walk, even if earlier pins are already bound.
		bool	EmitSplitterNode(SNodeEmission &emission)
		{
			const CParticleNodeSplitter	*nodeOf = HBO::Cast<CParticleNodeSplitter>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSplitter	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			const u32	dimension = node.m_Dimension;
			CCompilerASTNode	*value = ctx.ResolvePinValue(node.InputPin(0), _BoolVectorType(dimension));
			if (value == nullptr)
				return false;
			const bool			swizzled = _UsesModeSwizzle(dimension, node.m_Mode);
			// Without a mode the swizzle is not read in the loop, and output k simply takes
			// component k.
			const CInt3			s = swizzled ? _ModeSwizzle(node.m_Mode) : CInt3(1, 2, 3);
			const SEmitBuilder	b(ctx, location);
			for (u32 k = 0; k < dimension && k < 4; ++k)
			{
				s32		component = s32(k);
				bool	negate = false;
				if (swizzled)
				{
					component = (s[k] < 0 ? -s[k] : s[k]) - 1;
					negate = s[k] < 0;
				}
				// Component numbers start at 0 and swizzle codes at Swizzle_X, so the offset is
				// added; the count of 1 makes the part a scalar.
				CCompilerASTNode	*part = CCompilerASTNodeVectorSwizzler::CreateFromIndices(ctx.m_ASTContext, location, value, component + Compiler::Swizzle_X, 1);
				if (negate)
					part = b.Unary(EmitOp_Neg, part);
				if (part == nullptr || node.OutputPin(k) == nullptr || !ctx.BindOutputPin(node.OutputPin(k), part))
					return false;
			}
			return true;
		}

		bool	EmitSwizzleNode(SNodeEmission &emission)
		{
			const CParticleNodeSwizzle	*nodeOf = HBO::Cast<CParticleNodeSwizzle>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSwizzle	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			// A dimension of 0 is taken as 4, which keeps at least one code in the view passed
			// below.
			const u32			dimension = node.ClampedDimension() != 0 ? node.ClampedDimension() : 4;
			CCompilerASTNode	*value = _ReadUnary(ctx, node, _BoolVectorType(dimension));
			if (value == nullptr)
				return false;
			s32	codes[4];
			// All four codes are computed, but the view hands over only the first `dimension`; a
			// mode of 0 selects Swizzle_X.
			for (u32 i = 0; i < 4; ++i)
				codes[i] = s32(node.ClampedMode(i)) + Compiler::Swizzle_X;
			CCompilerASTNode	*swizzle = CCompilerASTNodeVectorSwizzler::CreateFromCode(ctx.m_ASTContext, location, value, TMemoryView<const s32>(codes, dimension));
			return swizzle != nullptr && ctx.BindOutputPin(node.OutputPin(0), swizzle);
		}

		// Unlike the swizzle node, whose codes are fixed when the graph is built, the order comes
		// from the second pin and can be any expression.
		bool	EmitPermuteNode(SNodeEmission &emission)
		{
			const CParticleNodePermute	*nodeOf = HBO::Cast<CParticleNodePermute>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodePermute	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			CCompilerASTNode	*vector = ctx.ResolvePinValue(node.InputPin(0), 0);
			CCompilerASTNode	*indices = ctx.ResolvePinValue(node.InputPin(1), 0);
			if (vector == nullptr || indices == nullptr || node.OutputPin(0) == nullptr)
				return false;
			CCompilerASTNode	*value = CCompilerASTNodeVectorPermute::Create(ctx.m_ASTContext, location, vector, indices);
			return value != nullptr && ctx.BindOutputPin(node.OutputPin(0), value);
		}

		bool	EmitTypeCastNode(SNodeEmission &emission)
		{
			const CParticleNodeTypeCast	*nodeOf = HBO::Cast<CParticleNodeTypeCast>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeTypeCast	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			CCompilerASTNode	*value = _ReadUnary(ctx, node, 0);
			if (value == nullptr)
				return false;
			// The cast node stores its target as a data type, which has to be mapped to a script
			// type first. The reinterpret node below already compares its target with script
			// types.
			const u32			target = ctx.m_ASTContext->ScriptTypeOf(node.m_TargetType);
			CCompilerASTNode	*cast = CCompilerASTNodeTypeConverter::Create(ctx.m_ASTContext, location, value, target);
			return cast != nullptr && ctx.BindOutputPin(node.OutputPin(0), cast);
		}

		bool	EmitReinterpretNode(SNodeEmission &emission)
		{
			const CParticleNodeReinterpret	*nodeOf = HBO::Cast<CParticleNodeReinterpret>(emission.m_Node);
			if (nodeOf == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeReinterpret	&node = *nodeOf;
			const SCompilerLocation	&location = emission.m_Location;
			CCompilerASTNode	*value = _ReadUnary(ctx, node, 0);
			if (value == nullptr)
				return false;
			// The bits keep their count: the node names the element type (or the quaternion).
			const s32			target = node.m_TargetType == ScriptType_Orientation ? s32(BaseType_Quaternion) : Compiler::ScalarTypeOf(node.m_TargetType);
			// Only the element type is passed, with no width, so the result's component count is
			// not chosen here.
			CCompilerASTNode	*cast = CCompilerASTNodeReinterpret::Create(ctx.m_ASTContext, location, value, u32(target));
			return cast != nullptr && ctx.BindOutputPin(node.OutputPin(0), cast);
		}
	}
}
