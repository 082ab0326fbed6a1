// Script declarations of the grid kind: 32 types, one per dimension count and
// cell value type, each with the same members.
//
// The script-level members are call-node builders over internal functions
// that handle integer words only: on float grids the builders reinterpret the
// bits, so every cell component is one 32-bit word. Only the one-component
// atomics exist. The hooks fold away writes whose condition is false, turn a
// reduction over one cell into a read, and an unused fetch-and-add into a
// plain add (or a read when it adds 0).
#include "samplers_grid_internal.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_types.h"
#include "cp_builtin_expansions.h"
#include "cp_ir_value_range.h"
#include "cp_operator_table.h"

namespace Flarewisp
{
	namespace GridScript
	{
		using namespace Compiler::IR;
		using namespace SamplerScript;

		// Entries are in rising m_Type order, 5 to 12, the same order as the columns of
		// kTypeNames. The m_TypeCode values follow the script documentation instead, where floats
		// come first: "F1" has type 9 but code 0, and "I1" has type 5 but code 4.
		const SValueType	kValueTypes[kValueTypeCount] =
		{
			{ 5, "I1", 4, BaseType_Int }, { 6, "I2", 5, BaseType_Int2 }, { 7, "I3", 6, BaseType_Int3 }, { 8, "I4", 7, BaseType_Int4 },
			{ 9, "F1", 0, BaseType_Float }, { 10, "F2", 1, BaseType_Float2 }, { 11, "F3", 2, BaseType_Float3 }, { 12, "F4", 3, BaseType_Float4 },
		};

		namespace
		{
			// One row per dimension count and one column per value type. TypeName computes the
			// index from this layout, so a reordered entry would give a grid the wrong script
			// type.
			const char	*const kTypeNames[32] =
			{
				"samplerGrid1DI1", "samplerGrid1DI2", "samplerGrid1DI3", "samplerGrid1DI4", "samplerGrid1DF1", "samplerGrid1DF2", "samplerGrid1DF3", "samplerGrid1DF4",
				"samplerGrid2DI1", "samplerGrid2DI2", "samplerGrid2DI3", "samplerGrid2DI4", "samplerGrid2DF1", "samplerGrid2DF2", "samplerGrid2DF3", "samplerGrid2DF4",
				"samplerGrid3DI1", "samplerGrid3DI2", "samplerGrid3DI3", "samplerGrid3DI4", "samplerGrid3DF1", "samplerGrid3DF2", "samplerGrid3DF3", "samplerGrid3DF4",
				"samplerGrid4DI1", "samplerGrid4DI2", "samplerGrid4DI3", "samplerGrid4DI4", "samplerGrid4DF1", "samplerGrid4DF2", "samplerGrid4DF3", "samplerGrid4DF4",
			};

			constexpr u32	kStream = SCompilerParamDecl::Flag_Stream;

			const char	kDocDimensions[] = "Returns an `int4` containing the grid dimensions\nGrids with less than 4 dimensions have a dimension of `1` in the unused axes.";
			const char	kDocType[] = "Returns the data type of the grid<ul>\n<li>`0`: Grid contains `float` values</li><li>`1`: Grid contains `float2` values</li><li>`2`: Grid contains `float3` values</li><li>`3`: Grid contains `float4` values</li><li>`4`: Grid contains `int` values</li><li>`5`: Grid contains `int2` values</li><li>`6`: Grid contains `int3` values</li><li>`7`: Grid contains `int4` values</li></ul>";
			const char	kDocRead[] = "Reads the value from a cell of the grid.\n`a` is the flat index of the cell to read, in the `[0, dimensions.x * dimensions.y * dimensions.z * dimensions.w[` range.";
			const char	kDocReduce[] = "Performs a reduction operation on all cells that fall within the region defined by the start cell index `a` and extent `b`.<br/>For example, a `b` value of `int4(2, 2, 1, 1)` will perform the query on the 2x2 rect starting at cell index `a`.<br/><br/>The `c` mode parameter can have the following values:<ul><li> `0`: Performs a `Sum` query: Adds together the values of all cells within the query region.</li><li> `1`: Performs a `Min` query: Returns the component-wise smallest value across all cells within the query region.</li><li> `2`: Performs a `Max` query: Returns the component-wise highest value across all cells within the query region.</li><li>`3`: Performs an `Average` query: Returns the average value of all cells within the query region.</li></ul>";

			// The "write" family: script names with their documentation.
			struct SWriteRow
			{
				const char	*m_Name;
				const char	*m_Doc;
			};
			// The index of a row is the code bound to the script member in DeclareMembers and read
			// back by BuildGridWrite. Row 4 is also the one declared with an int result, so the
			// order cannot change on its own.
			const SWriteRow	kWriteRows[5] =
			{
				{ "write", "Writes value `b` to a cell of the grid.\n`a` is the flat index of the cell to write, in the `[0, dimensions.x * dimensions.y * dimensions.z * dimensions.w[` range.\nThe operation will not be performed if `c` is specified and set to `false`" },
				{ "atomicAdd", "Performs an integer atomic `add` of value `b` on the grid.\n`a` is the flat index of the cell to write, in the `[0, dimensions.x * dimensions.y * dimensions.z * dimensions.w[` range.\nThe operation will not be performed if `c` is specified and set to `false`\nOnly supports grids of type `int`, does not support `float` or vector grids." },
				{ "atomicMin", "Performs an integer atomic `min` of value `b` on the grid.\n`a` is the flat index of the cell to write, in the `[0, dimensions.x * dimensions.y * dimensions.z * dimensions.w[` range.\nThe operation will not be performed if `c` is specified and set to `false`\nOnly supports grids of type `int`, does not support `float` or vector grids." },
				{ "atomicMax", "Performs an integer atomic `max` of value `b` on the grid.\n`a` is the flat index of the cell to write, in the `[0, dimensions.x * dimensions.y * dimensions.z * dimensions.w[` range.\nThe operation will not be performed if `c` is specified and set to `false`\nOnly supports grids of type `int`, does not support `float` or vector grids." },
				{ "atomicFetchAdd", "Performs an integer atomic `add` of value `b` on the grid, and returns the previous value.\n`a` is the flat index of the cell to write, in the `[0, dimensions.x * dimensions.y * dimensions.z * dimensions.w[` range.\nThe operation will not be performed if `c` is specified and set to `false`\nOnly supports grids of type `int`, does not support `float` or vector grids." },
			};

			// The index of a row is the mode number that BuildGridReduce passes on to "reduce": 0
			// sum, 1 min, 2 max, 3 average.
			const SWriteRow	kReduceRows[4] =
			{
				{ "reduceSum", "Adds together the values of all cells within the query region.\nIdentical to `reduce(a, b, 0);`" },
				{ "reduceMin", "Returns the component wise smallest value across all cells within the query region.\nIdentical to `reduce(a, b, 1);`" },
				{ "reduceMax", "Returns the component wise highest value across all cells within the query region.\nIdentical to `reduce(a, b, 2);`" },
				{ "reduceAvg", "Returns the average value of all cells within the query region.\nIdentical to `reduce(a, b, 3);`" },
			};

			// The internal functions: name, components of the value, result kind
			// (0 void, 1 int of that width), call flags and hooks.
			struct SInternalRow
			{
				const char	*m_Name;
				u32			m_Components;
				bool		m_ReturnsValue;
				// Adds the value and condition parameters after the cell index. Combined with
				// m_ReturnsValue it also makes the result a plain int.
				bool		m_Writes;
				u32			m_Flags;
				void		*m_Fold;
				void		*m_Expand;
			};

			//--------------------------------------------------------------------
			// Constant evaluators and call expanders

			bool	ConstantZero(const SCompilerIRConstant *const *constants, u32 count, u32 operand)
			{
				// An operand with no known constant has a null entry and does not count as zero.
				// Only the first lane is compared, which is enough for the callers here: they ask
				// about a bool condition or the value of a one-component add.
				return operand < count && constants[operand] != nullptr && constants[operand]->m_Lanes[0] == 0;
			}

			bool	FoldGridWrite(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *, const SCompilerIRConstant *const *constants,
								  u32 count, u32 out[4], u32 &)
			{
				// Operands are cell index, value, condition and, until it is stripped, the
				// context, hence 3 or 4. Only a condition known to be false allows the fold.
				if ((count != 3 && count != 4) || !ConstantZero(constants, count, 2))
					return false;
				// The zeros stand in for the call's result. They matter for atomicFetchAdd1, which
				// shares this hook and returns a value: with a false condition it folds to 0.
				out[0] = out[1] = out[2] = out[3] = 0;
				return true;
			}

			bool	FoldGridAtomicAdd(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *, const SCompilerIRConstant *const *constants,
									  u32 count, u32 out[4], u32 &)
			{
				// Adding 0 leaves the cell as it was, so a zero value (operand 1) is as good a
				// reason to fold as a false condition (operand 2). This holds for the add only; a
				// min or max with 0 can still change the cell, so those use FoldGridWrite.
				if ((count != 3 && count != 4) || (!ConstantZero(constants, count, 1) && !ConstantZero(constants, count, 2)))
					return false;
				out[0] = out[1] = out[2] = out[3] = 0;
				return true;
			}

			// The call now calls `name` with stream arguments of the listed types
			// and its context last when it has one; without `keepArguments` it
			// keeps only its first argument and the context.
			bool	Retarget(CCompilerIRFunctionEditor &editor, u32 position, const char *name, s32 returnType, u32 flags, void *fold, void *expand,
							 std::initializer_list<s32> valueArgs, bool hasContext, bool keepArguments)
			{
				CFunction	*fn = editor.Function();
				CCompilerIR	*ir = editor.IR();
				const SOp_Generic	&call = fn->At(position);
				const SCompilerIRExternalFunction	*callee = CalledFunction(*ir, call);
				if (callee == nullptr)
					return false;
				// The context type is taken from the callee's last argument below, which is only
				// right if the declared arguments and the call's operands match one to one.
				if (hasContext && callee->m_Arguments.Count() != call.OperandCount())
					return false;
				SCompilerIRExternalFunction	signature;
				// The new function keeps the external of the old callee; name, result type, flags
				// and hooks are replaced.
				if (!MakeSignature(signature, name, callee->m_External, returnType, flags, fold, expand, nullptr, nullptr))
					return false;
				for (s32 type : valueArgs)
				{
					if (!AddArgument(signature, type, CStringId(Compiler::BaseTypeName(type)), kStream))
						return false;
				}
				if (hasContext && !AddArgument(signature, callee->m_Arguments.Last()))
					return false;
				const u32	index = FindOrAddFunction(*ir, signature);
				if (index == kInvalidIndex)
					return false;
				// Every step that can fail is behind this point, so a false return leaves the call
				// instruction unchanged.
				SOp_Generic	&target = fn->At(position);
				if (!keepArguments)
				{
					// Both registers are copied before the operand list is cleared. A reduce call
					// (start, extent, mode, context) ends up as (start, context).
					const CRegID	a = target.Operand(0);
					const CRegID	context = hasContext ? target.Operand(target.OperandCount() - 1) : CRegID();
					target.m_Operands.Clear();
					target.AppendOperand(a);
					if (context.Valid())
						target.AppendOperand(context);
				}
				// The function index and the name word both identify the callee and have to change
				// together.
				target.m_SubOp = index;
				target.m_NameWord = signature.m_Name.Id();
				return true;
			}

			bool	ExpandGridReduce(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
			{
				const SOp_Generic	&call = editor.Function()->At(position);
				if (call.m_Opcode != Opcode_FunctionCall || (call.OperandCount() != 3 && call.OperandCount() != 4))
					return false;
				// The context may be removed even if nothing else can be simplified. The result is
				// remembered so that the change is still reported to the caller.
				const bool	dropped = StripContext(editor, position, 4);
				// The call is fetched again because stripping the context may have edited it;
				// operand 1 is the extent either way.
				const SOp_Generic	&now = editor.Function()->At(position);
				const SCompilerIRConstant	*extent = ConstantOf(editor, now.Operand(1));
				// All four lanes have to be 1. An extent of (1, 1, 1, 1) covers one cell, while
				// (2, 1, 1, 1) covers two and stays a reduction.
				if (extent == nullptr || extent->m_Lanes[0] != 1 || extent->m_Lanes[1] != 1 || extent->m_Lanes[2] != 1 || extent->m_Lanes[3] != 1)
					return dropped;
				const s32	resultType = now.m_Result.TypeID();
				const u32	n = Compiler::DimensionOf(resultType);
				if (n < 1 || n > 4)
					return false;
				// The width of the result selects the read: a reduce that returns float3 becomes
				// "read3" and keeps float3 as its return type, so no reinterpretation is needed.
				static const char	*const kReads[4] = { "read1", "read2", "read3", "read4" };
				// A region of one cell is that cell, whatever the mode.
				return Retarget(editor, position, kReads[n - 1], resultType, Attr_Impure, nullptr, reinterpret_cast<void*>(&DropContext<2>),
								{ BaseType_Int }, now.OperandCount() == 4, false) || dropped;
			}

			bool	ExpandGridAtomicFetchAdd(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
			{
				const SOp_Generic	&call = editor.Function()->At(position);
				if (call.m_Opcode != Opcode_FunctionCall || (call.OperandCount() != 3 && call.OperandCount() != 4))
					return false;
				// The zero test comes before the usage test, so adding a constant 0 becomes a read
				// whether or not the result is used. Only the cell index and the context survive
				// that change.
				const SCompilerIRConstant	*value = ConstantOf(editor, call.Operand(1));
				if (value != nullptr && value->m_Lanes[0] == 0)
					return Retarget(editor, position, "read1", BaseType_Int, Attr_Impure, nullptr, reinterpret_cast<void*>(&DropContext<2>), { BaseType_Int }, call.OperandCount() == 4, false);
				// A plain add cannot supply the previous value, so the call stays as it is while
				// something later still reads its result.
				if (editor.IsResultUsedAfter(position, kInvalidIndex))
					return false;
				// The arguments are kept because atomicAdd1 takes the same cell, value and
				// condition. It gets FoldGridAtomicAdd as its fold hook, as in its own
				// declaration, so a condition found to be false later still removes it.
				if (!Retarget(editor, position, "atomicAdd1", BaseType_Void, Attr_Write, reinterpret_cast<void*>(&FoldGridAtomicAdd), nullptr,
							  { BaseType_Int, BaseType_Int, BaseType_Bool }, call.OperandCount() == 4, true))
					return false;
				// The call now returns void, so its result register has to be cleared.
				editor.Function()->At(position).m_Result = CRegID();
				return true;
			}

			template<u32 _Dimension>
			bool	GridDimensionsRange(const CCompilerIR *module, CCompilerIRRangesBuilder *, const SIROptimizerOptions *options, const SOp_Generic *op, SValueRange *out)
			{
				// The only operand "dimensions" can have is the context, so more than one means
				// this is not the expected call.
				if (op == nullptr || op->m_Opcode != Opcode_FunctionCall || op->OperandCount() > 1)
					return false;
				*out = kRange_IntNonNegative;
				// Without a bound sampler, a used axis is at least 1 and an unused one is exactly
				// 1. For a 2D grid the lanes are 1 to 0x7FFFFFFF twice, then 1 and 1.
				for (u32 l = 0; l < 4; ++l)
					out->SetLaneInt(l, 1, l < _Dimension ? 0x7FFFFFFF : 1);
				s32	dims[4];
				// A sampler already bound to the call makes the dimensions known: a grid reporting
				// (64, 32, 1, 1) narrows each lane to that single value. If no grid is found, the
				// general range above stands.
				const void	*sampler = module != nullptr && options != nullptr ? BoundSamplerObject(*module, options->m_Switches, *op) : nullptr;
				if (sampler != nullptr && GridSamplerDimensions(sampler, dims))
				{
					for (u32 l = 0; l < 4; ++l)
						out->SetLaneInt(l, dims[l], dims[l]);
				}
				return true;
			}

			//--------------------------------------------------------------------
			// Call-node builders

			CCompilerASTNode	*MemberCall(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *object, CStringView name,
											TMemoryView<CCompilerASTNode* const> arguments)
			{
				// A member name waits for its '.' (the parser's anonymous name).
				CCompilerASTNodeSymbolName	*symbol = CCompilerASTNodeSymbolName::Create(context, location, name, true, nullptr);
				if (symbol == nullptr || !symbol->SetArguments(arguments))
					return nullptr;
				// The name is created alone and attached to its object here, so the internal
				// function is looked up as a member of the grid the script call was made on.
				return CCompilerASTNodeOperator::Create(context, location, Compiler::Operator_Member, object, symbol);
			}

			bool	CheckCall(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments,
							  const char *name, u32 expected)
			{
				// The expected count includes the context argument: "read" passes 2 for the cell
				// index and context, and the write family passes 4. The number in the message is
				// therefore that full count.
				if (arguments.Count() != expected)
				{
					context->ErrorCodeAt(116, location, "syntax error: '%s' function expects %d parameters, got %d", name, s32(expected), s32(arguments.Count()));
					return false;
				}
				if (object == nullptr)
				{
					context->ErrorCodeAt(152, location, "syntax error: '%s' is a member function, must be called on an grid sampler", name);
					return false;
				}
				// A null argument stops the build without a message from this function.
				for (u32 i = 0; i < arguments.Count(); ++i)
				{
					if (arguments[i] == nullptr)
						return false;
				}
				return true;
			}

			// The value type of a declaration's result or parameter type id.
			s32		ValueTypeOf(const CCompilerASTContext *context, s32 typeId)
			{
				const CCompilerTypeLibrary	*lib = context->TypeLibrary().Get();
				// A negative id, a missing library or an unknown class all give BaseType_Void
				// instead of failing.
				const CCompilerTypeClass	*cls = lib != nullptr && typeId >= 0 ? lib->TypeClass(u32(typeId)) : nullptr;
				return cls != nullptr ? cls->BaseType() : BaseType_Void;
			}

			CCompilerASTNode	*BuildGridType(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId,
											   CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
			{
				if (!CheckCall(context, location, object, arguments, "type", 0))
					return nullptr;
				// The answer is fixed when the type is declared, so the call becomes a literal and
				// never touches the grid. On a float2 grid the bound code is 1.
				const s32	code = s32(Compiler::BoundCode(*decl));
				return CCompilerASTNodeConstant<s32>::Create(context, location, u32(decl->m_ResultType), 1, &code);
			}

			CCompilerASTNode	*BuildGridRead(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId,
											   CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
			{
				if (!CheckCall(context, location, object, arguments, "read", 2))
					return nullptr;
				// The declared result type is the cell type, so its width selects the internal
				// function: float3 leads to "read3".
				const s32		valueType = ValueTypeOf(context, decl->m_ResultType);
				const CString	name = CString::Format("%s%d", "read", s32(Compiler::DimensionOf(valueType)));
				CCompilerASTNode	*call = MemberCall(context, location, object, name.View(), arguments);
				if (call == nullptr || !Compiler::IsFloatType(valueType))
					return call;
				// The internal read returns integer words. The bits are reinterpreted, not
				// converted, so the word 0x3F800000 is read as 1.0.
				return CCompilerASTNodeReinterpret::Create(context, location, call, BaseType_Float);
			}

			CCompilerASTNode	*BuildGridWrite(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId,
												CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
			{
				// One builder serves the five members of the family, and the bound code tells them
				// apart. A code outside the table falls back to row 0, "write".
				const u32	row = Compiler::BoundCode(*decl);
				const char	*family = kWriteRows[row < 5 ? row : 0].m_Name;
				if (!CheckCall(context, location, object, arguments, family, 4) || decl->m_Params.Count() < 2)
					return nullptr;
				// The width comes from the value parameter, because most of the family returns
				// void. A float4 write gives "write4"; an atomicAdd on an int2 grid gives
				// "atomicAdd2", a name DeclareMembers does not declare.
				const s32	valueType = ValueTypeOf(context, decl->m_Params[1].m_Type);
				const CString	name = CString::Format("%s%d", family, s32(Compiler::DimensionOf(valueType)));
				// The incoming view is read-only, so the arguments are copied to let the value be
				// replaced by its integer form.
				CCompilerASTNode	*args[4] = { arguments[0], arguments[1], arguments[2], arguments[3] };
				// Float cells hold their bits: the value is written as integers.
				if (Compiler::IsFloatType(valueType) && (args[1] = CCompilerASTNodeReinterpret::Create(context, location, arguments[1], BaseType_Int)) == nullptr)
					return nullptr;
				return MemberCall(context, location, object, name.View(), TMemoryView<CCompilerASTNode* const>(args, 4));
			}

			CCompilerASTNode	*BuildGridReduce(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId,
												 CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
			{
				const u32	mode = Compiler::BoundCode(*decl);
				if (!CheckCall(context, location, object, arguments, kReduceRows[mode < 4 ? mode : 0].m_Name, 3))
					return nullptr;
				const s32	value = s32(mode);
				const CCompilerTypeLibrary	*lib = context->TypeLibrary().Get();
				CCompilerASTNode	*constant = lib != nullptr ? CCompilerASTNodeConstant<s32>::Create(context, location, lib->TypeIdOfValueType(BaseType_Int), 1, &value) : nullptr;
				if (constant == nullptr)
					return nullptr;
				// The mode goes in before the context, which has to stay last. A script call
				// reduceMax(a, b) becomes reduce(a, b, 2, context).
				CCompilerASTNode	*args[4] = { arguments[0], arguments[1], constant, arguments[2] };
				return MemberCall(context, location, object, CStringView("reduce"), TMemoryView<CCompilerASTNode* const>(args, 4));
			}

			// The typed parameter lets the compiler check the callback's signature before the
			// pointer loses its type, which a direct cast at each use would not do.
			void	*Hook(bool (*f)(CCompilerIRFunctionEditor &, const SIROptimizerOptions &, u32, CCompilerIR *)) { return reinterpret_cast<void*>(f); }

			const FCompilerIRRangeCallback	kDimensionsRanges[4] = { &GridDimensionsRange<1>, &GridDimensionsRange<2>, &GridDimensionsRange<3>, &GridDimensionsRange<4> };

			bool	DeclareMembers(CCompilerTypeClass &cls, const STypes &t, const SValueType &value, u32 dimension)
			{
				// The script members use this cell type, while the internal functions further down
				// use integer types on every grid.
				const u32	T = t.OfBaseType(value.m_BaseType);
				SCompilerFunctionDecl	*d = AddMember(cls, "dimensions", kDocDimensions, false);
				if (d == nullptr)
					return false;
				d->m_ResultType = s32(t.m_Int4);
				d->m_CallFlags = Attr_Pure;
				// A member short of a parameter would hand its function other
				// slots than it reads: a parameter that cannot be added fails
				// the declaration as a member does.
				if (!AddContextParam(*d, t))
					return false;
				// The template number is the operand count with the context included: 1 here, 2
				// for the reads and 4 for the writes. It has to follow any change to the parameter
				// list.
				SetHook(*d, Slot_Expand, Hook(&DropContext<1>));
				// The range callback is chosen by dimension count, which is how the unused axes
				// are known to be 1 without a bound sampler.
				SetHook(*d, Slot_Range, reinterpret_cast<void*>(kDimensionsRanges[dimension - 1]));

				if ((d = AddMember(cls, "type", kDocType, false)) == nullptr)
					return false;
				d->m_ResultType = s32(t.m_Int);
				d->m_CallFlags = Attr_Inline;
				d->m_Builder = &BuildGridType;
				Compiler::BindCode(*d, u32(value.m_TypeCode));

				// Each grid type gets all of these rows whatever its own width, so a one-component
				// grid has "read4" as well. The names must match what the builders format from
				// family and width, and what the expanders retarget to.
				const SInternalRow	internals[] =
				{
					{ "read1", 1, true, false, Attr_Impure, nullptr, Hook(&DropContext<2>) },
					{ "read2", 2, true, false, Attr_Impure, nullptr, Hook(&DropContext<2>) },
					{ "read3", 3, true, false, Attr_Impure, nullptr, Hook(&DropContext<2>) },
					{ "read4", 4, true, false, Attr_Impure, nullptr, Hook(&DropContext<2>) },
					{ "write1", 1, false, true, Attr_Write, reinterpret_cast<void*>(&FoldGridWrite), Hook(&DropContext<4>) },
					{ "write2", 2, false, true, Attr_Write, reinterpret_cast<void*>(&FoldGridWrite), Hook(&DropContext<4>) },
					{ "write3", 3, false, true, Attr_Write, reinterpret_cast<void*>(&FoldGridWrite), Hook(&DropContext<4>) },
					{ "write4", 4, false, true, Attr_Write, reinterpret_cast<void*>(&FoldGridWrite), Hook(&DropContext<4>) },
					{ "atomicAdd1", 1, false, true, Attr_Write, reinterpret_cast<void*>(&FoldGridAtomicAdd), nullptr },
					{ "atomicMin1", 1, false, true, Attr_Write, reinterpret_cast<void*>(&FoldGridWrite), Hook(&DropContext<4>) },
					{ "atomicMax1", 1, false, true, Attr_Write, reinterpret_cast<void*>(&FoldGridWrite), Hook(&DropContext<4>) },
					{ "atomicFetchAdd1", 1, true, true, Attr_FetchWrite, reinterpret_cast<void*>(&FoldGridWrite), Hook(&ExpandGridAtomicFetchAdd) },
				};
				const u32	intN[4] = { t.m_Int, t.m_Int2, t.m_Int3, t.m_Int4 };
				for (const SInternalRow &row : internals)
				{
					if ((d = AddMember(cls, row.m_Name, nullptr, true)) == nullptr)
						return false;
					// "write3" returns void, "read3" returns int3, and "atomicFetchAdd1", which
					// both writes and returns, gives int.
					d->m_ResultType = s32(!row.m_ReturnsValue ? t.m_Void : row.m_Writes ? t.m_Int : intN[row.m_Components - 1]);
					d->m_CallFlags = row.m_Flags;
					if (!AddParam(*d, t.m_Int, kStream))
						return false;
					// This order is what the fold and expand hooks index by: cell 0, value 1,
					// condition 2, context 3. The condition defaults to true, so a script call
					// without it always performs the write.
					if (row.m_Writes && (!AddParam(*d, intN[row.m_Components - 1], kStream) || !AddDefaultedParam(*d, t.m_Bool, kStream, BoolConstant(t, true))))
						return false;
					if (!AddContextParam(*d, t))
						return false;
					SetHook(*d, Slot_Fold, row.m_Fold);
					SetHook(*d, Slot_Expand, row.m_Expand);
				}

				if ((d = AddMember(cls, "read", kDocRead, false)) == nullptr)
					return false;
				d->m_ResultType = s32(T);
				d->m_CallFlags = Attr_Inline;
				d->m_Builder = &BuildGridRead;
				// Two parameters, as BuildGridRead checks.
				if (!AddParam(*d, t.m_Int, kStream) || !AddContextParam(*d, t))
					return false;

				for (u32 row = 0; row < 5; ++row)
				{
					if ((d = AddMember(cls, kWriteRows[row].m_Name, kWriteRows[row].m_Doc, false)) == nullptr)
						return false;
					// Only atomicFetchAdd, row 4, hands back the previous cell value.
					d->m_ResultType = s32(row == 4 ? t.m_Int : t.m_Void);
					d->m_CallFlags = Attr_Inline;
					d->m_Builder = &BuildGridWrite;
					Compiler::BindCode(*d, row);
					// Cell, value, condition and context are the four arguments BuildGridWrite
					// expects. It also reads the cell type from the second one, so the value has
					// to stay in that place.
					if (!AddParam(*d, t.m_Int, kStream) || !AddParam(*d, T, kStream) || !AddDefaultedParam(*d, t.m_Bool, kStream, BoolConstant(t, true)) || !AddContextParam(*d, t))
						return false;
				}

				if ((d = AddMember(cls, "reduce", kDocReduce, false)) == nullptr)
					return false;
				d->m_ResultType = s32(T);
				// Unlike the other script members on cells, "reduce" has no builder and is called
				// directly, so its result is already of the cell type.
				d->m_CallFlags = Attr_Impure;
				d->m_BindingWord = 2;
				// The mode has no stream flag, unlike the start cell and the extent. With the
				// context this makes the four operands ExpandGridReduce checks for.
				if (!AddParam(*d, t.m_Int, kStream) || !AddParam(*d, t.m_Int4, kStream) || !AddParam(*d, t.m_Int, 0) || !AddContextParam(*d, t))
					return false;
				SetHook(*d, Slot_Expand, Hook(&ExpandGridReduce));

				for (u32 mode = 0; mode < 4; ++mode)
				{
					if ((d = AddMember(cls, kReduceRows[mode].m_Name, kReduceRows[mode].m_Doc, false)) == nullptr)
						return false;
					d->m_ResultType = s32(T);
					d->m_CallFlags = Attr_Inline;
					d->m_Builder = &BuildGridReduce;
					Compiler::BindCode(*d, mode);
					// The mode is not a parameter here. BuildGridReduce adds it as a constant from
					// the bound code, turning these three arguments into the four of "reduce".
					if (!AddParam(*d, t.m_Int, kStream) || !AddParam(*d, t.m_Int4, kStream) || !AddContextParam(*d, t))
						return false;
				}
				return true;
			}
		}

		const char	*TypeName(u32 dimension, u32 type)
		{
			if (dimension < 1 || dimension > 4 || type < 5 || type > 12)
				return "";
			// Dimension 3 with type 10 gives (10 - 5) + (3 - 1) * 8 = 21, which is
			// "samplerGrid3DF2". The range check above keeps the index within 0 to 31.
			return kTypeNames[(type - 5) + (dimension - 1) * 8];
		}

		bool	DeclareScriptTypes(CCompilerTypeLibrary &library)
		{
			// The built-in type ids are gathered once and shared by all the grid types below.
			const STypes	types(library);
			for (const SValueType &value : kValueTypes)
			{
				for (u32 dimension = 1; dimension <= 4; ++dimension)
				{
					// The class is registered before its members are added. A failure returns at
					// once and nothing here takes back the types registered up to then.
					const PCompilerTypeClass	cls = RegisterClass(library, TypeName(dimension, value.m_Type));
					if (cls == nullptr)
						return false;
					if (!DeclareMembers(*cls, types, value, dimension))
						return false;
				}
			}
			return true;
		}
	}
}
