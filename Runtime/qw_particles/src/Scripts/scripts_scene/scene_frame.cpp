// The scene built-ins that depend on the coordinate frame read when a script
// is compiled: the axis constants, the handedness and frame id, the float3
// keywords and the conversion between axis systems.
#include "scene_hooks.h"

#include "ge_coordinate_frame.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_vector.h"
#include "cp_parser.h"

namespace Flarewisp
{
	namespace SceneHooks
	{
		using namespace Compiler::IR;

		namespace
		{
			// Selects the multiplication in CCompilerASTNodeOperator::Create, so it has to stay
			// equal to the Row_Mul of scene_orientation.cpp.
			enum : u32 { Row_Mul = 3 };

			// Read again on each call and not cached. The builders below bake the answer into
			// constant nodes, so a tree that is already built keeps the frame that was current
			// when it was built.
			ECoordinateFrame	SceneFrame() { return CCoordinateFrame::GlobalFrame(); }

			// Falls back to kInvalidTypeId when there is no context or type library, so callers
			// can pass the result straight to a node's Create without a check of their own.
			u32		ValueTypeId(const CCompilerASTContext *context, s32 baseType)
			{
				return context != nullptr && context->TypeLibrary() != nullptr ? context->TypeLibrary()->TypeIdOfValueType(baseType) : Compiler::kInvalidTypeId;
			}

			CCompilerASTNode	*Float3Constant(CCompilerASTContext *context, const SCompilerLocation &location, const CFloat3 &v)
			{
				const float	lanes[3] = { v.x(), v.y(), v.z() };
				return CCompilerASTNodeConstant<float>::Create(context, location, ValueTypeId(context, BaseType_Float3), 3, lanes);
			}

			// Side, vertical and depth come from the Abs functions, the six directions from
			// AxisVector. The Flarewisp:: prefix is needed because EAxisBuiltin reuses the same
			// names in this namespace and would hide the engine's axis ids. The default branch
			// serves Axis_Forward as well as an index out of range.
			CFloat3	AxisValue(u32 axis, ECoordinateFrame frame)
			{
				switch (axis)
				{
				case Axis_Side: return CCoordinateFrame::AbsSideAxis(frame);
				case Axis_Vertical: return CCoordinateFrame::AbsUpAxis(frame);
				case Axis_Depth: return CCoordinateFrame::AbsForwardAxis(frame);
				case Axis_Left: return CCoordinateFrame::AxisVector(Flarewisp::Axis_Left, frame);
				case Axis_Right: return CCoordinateFrame::AxisVector(Flarewisp::Axis_Right, frame);
				case Axis_Down: return CCoordinateFrame::AxisVector(Flarewisp::Axis_Down, frame);
				case Axis_Up: return CCoordinateFrame::AxisVector(Flarewisp::Axis_Up, frame);
				case Axis_Backward: return CCoordinateFrame::AxisVector(Flarewisp::Axis_Backward, frame);
				default: return CCoordinateFrame::AxisVector(Flarewisp::Axis_Forward, frame);
				}
			}

#define QW_SCENE_BUILDER(name)	CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, \
																  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
			// The builder signature carries no axis, so the axis is a template argument and each
			// built-in gets its own function. A call with arguments yields null, and no error is
			// raised here.
			template<u32 _Axis>
			QW_SCENE_BUILDER(BuildAxis)
			{
				return args.Count() == 0 ? Float3Constant(context, location, AxisValue(_Axis, SceneFrame())) : nullptr;
			}

			QW_SCENE_BUILDER(BuildIsRight)
			{
				if (args.Count() != 0)
					return nullptr;
				const u8	value = CCoordinateFrame::IsRightHanded(SceneFrame()) ? 1 : 0;
				return CCompilerASTNodeConstant<u8>::Create(context, location, ValueTypeId(context, BaseType_Bool), 1, &value);
			}

			QW_SCENE_BUILDER(BuildIsRightSign)
			{
				if (args.Count() != 0)
					return nullptr;
				const float	value = CCoordinateFrame::IsRightHanded(SceneFrame()) ? 1.0f : -1.0f;
				return CCompilerASTNodeConstant<float>::Create(context, location, ValueTypeId(context, BaseType_Float), 1, &value);
			}

			QW_SCENE_BUILDER(BuildCoordinateSystem)
			{
				if (args.Count() != 0)
					return nullptr;
				// The raw enum value, in the same numbering that ConstantFrame accepts for the
				// operands of a conversion.
				const s32	value = s32(SceneFrame());
				return CCompilerASTNodeConstant<s32>::Create(context, location, ValueTypeId(context, BaseType_Int), 1, &value);
			}
#undef QW_SCENE_BUILDER

			// Indexed directly by EAxisBuiltin, so the order must follow that enum. Swapping two
			// entries would still compile and would give scripts the wrong axis.
			const FCompilerCallBuilder	kAxisBuilders[Axis__Count] =
			{
				&BuildAxis<Axis_Side>, &BuildAxis<Axis_Vertical>, &BuildAxis<Axis_Depth>, &BuildAxis<Axis_Left>, &BuildAxis<Axis_Right>,
				&BuildAxis<Axis_Down>, &BuildAxis<Axis_Up>, &BuildAxis<Axis_Backward>, &BuildAxis<Axis_Forward>,
			};

			// Transition swizzle entries are signed, one-based lane numbers: the magnitude names
			// the source lane and the sign says whether it is flipped. This strips the sign.
			s32		Abs(s32 v) { return v < 0 ? -v : v; }

			// float3 from components given along the axes of `source`, moved into
			// the scene frame.
			bool	ParseFloat3(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, ECoordinateFrame source,
								ECoordinateFrame scene, CCompilerASTNode *&outNode)
			{
				SCompilerLocation	location;
				// Taken before the argument list is parsed, so that the location belongs to the
				// keyword and not to the end of its arguments.
				CCompilerParser::MakeLocation(location, keyword.m_Name.View(), cursor);
				TArray<CCompilerASTNode*>	args;
				if (!parser->ParseArgumentList(cursor, args))
					return false;
				// Counts arguments, not components: a float2 and a float pass as two arguments.
				// Whether their lanes add up to three is left to the construction node.
				if (args.Count() == 0 || args.Count() > 3)
				{
					parser->Error(151, cursor, "syntax error: '%s' expects between 1 and 3 parameters to contruct a float3, got %d", keyword.m_Name.Data(), s32(args.Count()));
					return false;
				}
				for (CCompilerASTNode *arg : args)
				{
					if (arg == nullptr)
						return false;
				}
				CCompilerASTContext	*context = parser->Context();
				CCompilerASTNode	*node = CCompilerASTNodeLocalConstruction::Create(context, location, nullptr, args.View(), ValueTypeId(context, BaseType_Float3), 0);
				if (node == nullptr)
					return false;
				const CInt3	e = CCoordinateFrame::TransitionSwizzle(source, scene, false);
				// Magnitudes 1, 2, 3 mean every lane stays in place and no swizzle node is needed.
				// With (1, 3, 2) the node takes its y from the old z and its z from the old y.
				// Signs are left out here and handled by the factor below.
				if (Abs(e.x()) != 1 || Abs(e.y()) != 2 || Abs(e.z()) != 3)
				{
					const s32	codes[3] = { Abs(e.x()), Abs(e.y()), Abs(e.z()) };
					node = CCompilerASTNodeVectorSwizzler::CreateFromCode(context, location, node, TMemoryView<const s32>(codes, 3));
					if (node == nullptr)
						return false;
				}
				const CFloat3	sum = CCoordinateFrame::AxisVector(Flarewisp::Axis_Right, source) + CCoordinateFrame::AxisVector(Flarewisp::Axis_Up, source) +
									  CCoordinateFrame::AxisVector(Flarewisp::Axis_Forward, source);
				const CFloat3	signs = CCoordinateFrame::TransposeVector(source, scene, sum, false);
				// The signs are expressed in the scene frame, so their lanes match the node only
				// after the swizzle; multiplying first would flip the wrong components. When all
				// three are 1 the multiplication is left out.
				if (signs.x() != 1.0f || signs.y() != 1.0f || signs.z() != 1.0f)
				{
					CCompilerASTNode	*factor = Float3Constant(context, location, signs);
					node = factor != nullptr ? CCompilerASTNodeOperator::Create(context, location, Row_Mul, node, factor) : nullptr;
				}
				// Also written when the operator or its factor could not be made, in which case it
				// is null and the result false. The earlier failure returns leave outNode
				// untouched.
				outNode = node;
				return node != nullptr;
			}

			// The source frame is fixed by the keyword through the template argument, while the
			// scene frame is read at the moment the keyword is parsed.
			template<u32 _Source>
			bool	ParseFloat3In(CCompilerParser *parser, const SCompilerParserKeyword &keyword, SCompilerParseCursor &cursor, u8 &, CCompilerASTNode *&outNode)
			{
				return ParseFloat3(parser, keyword, cursor, ECoordinateFrame(_Source), SceneFrame(), outNode);
			}

			const FCompilerKeywordParser	kFloat3Parsers[4] = { &ParseFloat3In<0>, &ParseFloat3In<1>, &ParseFloat3In<2>, &ParseFloat3In<3> };

			// The frame id held by a constant int register, or -1.
			s32		ConstantFrame(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const SCompilerIRConstant	*c = BuiltinDecl::ConstantOf(editor, reg);
				// Lanes hold raw bits, so the type has to be checked before they are read as an
				// id: a float 0.0 would otherwise pass for frame 0.
				if (c == nullptr || Compiler::ScalarTypeOf(editor.ResolveRegister(reg).TypeID()) != BaseType_Int)
					return -1;
				const s32	frame = s32(c->m_Lanes[0]);
				return frame >= 0 && frame < s32(__MaxCoordinateFrames) ? frame : -1;
			}

			// Replaces a conversion call by at most one swizzle and one multiplication. Both frame
			// ids must be compile-time constants; otherwise it returns false before any edit and
			// the call stays as it was. If the frames need no change, the result is simply the
			// input register.
			bool	RewriteConvert(CCompilerIRFunctionEditor &editor, u32 position, bool keepSigns)
			{
				const SOp_Generic	&op = editor.Function()->At(position);
				const s32	type = op.m_Result.TypeID();
				if (op.OperandCount() != 3 || (type != BaseType_Float3 && type != BaseType_Int3))
					return false;
				const s32	from = ConstantFrame(editor, op.Operand(1));
				const s32	to = ConstantFrame(editor, op.Operand(2));
				if (from < 0 || to < 0)
					return false;
				const CInt3	e = CCoordinateFrame::TransitionSwizzle(ECoordinateFrame(from), ECoordinateFrame(to), !keepSigns);
				// The location and the operand are copied out because op refers into the
				// instruction list, which the insertions below modify. Do not read op after the
				// first insertion.
				const SCompilerLocation	location = op.m_Location;
				CRegID	v = op.Operand(0);
				u32		at = position;
				if (Abs(e.x()) != 1 || Abs(e.y()) != 2 || Abs(e.z()) != 3)
				{
					const u8	lanes[3] = { u8(Abs(e.x())), u8(Abs(e.y())), u8(Abs(e.z())) };
					v = editor.InsertSwizzle(at, location, v, TMemoryView<const u8>(lanes, 3));
					if (!v.Valid())
						return false;
					// The insertion pushed the call one place down, and `at` follows it. With the
					// call at 5 and both steps needed, the swizzle lands at 5, the multiplication
					// at 6, and the call to kill is at 7.
					++at;
				}
				if (keepSigns && (e.x() < 0 || e.y() < 0 || e.z() < 0))
				{
					// Four lanes although the type has three: the whole array is handed to
					// NewConstant, and the unused last lane stays zero.
					u32	lanes[4] = {};
					const s32	sign[3] = { e.x() < 0 ? -1 : 1, e.y() < 0 ? -1 : 1, e.z() < 0 ? -1 : 1 };
					for (u32 i = 0; i < 3; ++i)
					{
						const float	f = float(sign[i]);
						// The lane must hold the bit pattern of the operand type: -1 is 0xffffffff
						// for an int3 and 0xbf800000 for a float3.
						lanes[i] = type == BaseType_Int3 ? u32(sign[i]) : __builtin_bit_cast(u32, f);
					}
					const CRegID	factor = editor.NewConstant(type, lanes, sizeof(lanes));
					if (!factor.Valid())
						return false;
					v = editor.InsertMathOp(at, location, SOp_MathOp::Mul, v, factor);
					if (!v.Valid())
						return false;
					++at;
				}
				// By now `at` is the call's own position, and v is the register that stands in for
				// its result.
				editor.KillInstruction(at, v);
				return true;
			}

			// The expansion signature has no place for the sign flag, hence one wrapper for each
			// setting.
			bool	RewriteConvertKeepingSigns(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
			{
				return RewriteConvert(editor, position, true);
			}

			bool	RewriteConvertIgnoringSigns(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
			{
				return RewriteConvert(editor, position, false);
			}
		}

		// The bound check keeps an unknown index from reading past the table; the caller gets null
		// instead.
		FCompilerCallBuilder	AxisBuilder(u32 axis) { return axis < Axis__Count ? kAxisBuilders[axis] : nullptr; }
		FCompilerCallBuilder	IsRightBuilder() { return &BuildIsRight; }
		FCompilerCallBuilder	IsRightSignBuilder() { return &BuildIsRightSign; }
		FCompilerCallBuilder	CoordinateSystemBuilder() { return &BuildCoordinateSystem; }
		FCompilerKeywordParser	Float3Parser(u32 sourceFrame) { return sourceFrame < 4 ? kFloat3Parsers[sourceFrame] : nullptr; }

		CCompilerIRFunctionEditor::FnCallExpansion	ConvertExpansion(bool keepSigns)
		{
			return keepSigns ? &RewriteConvertKeepingSigns : &RewriteConvertIgnoringSigns;
		}
	}
}
