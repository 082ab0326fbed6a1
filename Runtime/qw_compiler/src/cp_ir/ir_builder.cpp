// The IR builder: lowers a typed, pruned syntax tree into the one IR
// function of a module, in evaluation order, with a register per value,
// constants in the pool, loads and stores of the referenced externals and a
// record per called external function.
#include "cp_ir_builder.h"
#include "cp_ir_ops.h"
#include "cp_ir_register_slots.h"
#include "cp_log.h"

#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_calls.h"

#include "kr_log.h"
#include "kr_containers_small_array.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;
	using Compiler::ASTNodeClassId;

	namespace
	{
		enum : u32
		{
			// Build fails when either bit is set. Flag_Internal also makes it report one generic
			// internal error at the end, so code that sets that bit need not report anything
			// itself.
			Flag_Error = 1,
			Flag_Internal = 2,
		};

		// Tests for exactly this class and accepts null, so callers can pass an optional node
		// without a check of their own.
		bool	Is(const CCompilerASTNode *node, Compiler::EASTNodeClass cls) { return node != nullptr && node->SubClass() == ASTNodeClassId(cls); }

		// Lowers one tree for one module. Build starts at the root and goes down through
		// BuildOnce, which keeps a node from being lowered again once its register holds the
		// value, and RecursiveBuild, which picks the code for the node's class. Children are
		// lowered before their parent's instruction is appended, so a definition precedes its use.
		// A failure travels upwards as an invalid register, while m_Flags remembers it for the
		// verdict at the end of Build.
		class CBuildContext
		{
		public:
			CBuildContext(CCompilerIR &module, CCompilerASTContext &ast) : m_Module(module), m_AST(ast) {}

			bool	Build(bool dump);
			// Moves the function out, so a second call gets null. It can be called after a failed
			// Build too and then gives whatever was made so far.
			PFunction	TakeFunction() { return std::move(m_Function); }

		private:
			typedef CCompilerIRRegisterSlots	CRegs;

			CRegID	BuildOnce(CCompilerASTNode *node, bool used, CCompilerASTNode *parent);
			CRegID	RecursiveBuild(CCompilerASTNode *node, bool used, CCompilerASTNode *parent);
			SOp_Generic	*AppendInstruction(u32 opcode, const SCompilerLocation &location, u32 *outPosition = nullptr);
			u32		FindOrAddExternal(const CCompilerASTNodeDataView &view, u32 access);
			bool	CollectScopeExternals(const CCompilerSymbolRegistry *registry, TArray<SCompilerSymbol> &out, u32 depth);
			void	FillExternal(CCompilerIRExternalsDef::SExternal &ext, const SCompilerSymbol &symbol);

			s32		ValueType(const CCompilerASTNode *node) const { return m_AST.ValueTypeOf(node->Type()); }
			CRegID	RegisterFor(const CCompilerASTNode *node);
			// A register for a step inside an expansion. No handle is passed, so looking up the
			// node's handle does not lead to it.
			CRegID	Temp(const CCompilerASTNode *node, s32 type) { return m_Regs.NewTempRegister(node->Frequency(), type); }
			CRegID	Constant(s32 type, const void *value, u32 size, bool undefined = false);
			CRegID	ZeroConstant(s32 type);
			CRegID	Finish(SOp_Generic *op, CRegID result, u32 expectedOperands, bool hasResult = true);
			void	Error(u32 code, const SCompilerLocation &location, const CString &text)
			{
				// Reporting alone would not stop the build: callers go on with an invalid
				// register, and the flag is what makes Build return false.
				m_Module.ReportErrorAt(code, location, text);
				m_Flags |= Flag_Error;
			}
			void	OutOfMemory()
			{
				m_Module.ReportGenericError(SCompilerMessage::Kind_OutOfMemory);
				m_Flags |= Flag_Error;
			}
			// A warning only: no flag is set and the node is still lowered.
			void	Useless(const CCompilerASTNode *node, bool used)
			{
				if (!used)
					m_Module.ReportMessageAt(1500, 1, node->Location(), CString("useless statement: has no side-effects, and result is not used"));
			}
			static CString	FullName(const CCompilerASTNodeDataView &view);

			// Every argument in order into `out`; false (error flag set) when one
			// fails or the list cannot grow.
			template<typename _ArgAt>
			bool	BuildArguments(CCompilerASTNode *parent, u32 count, _ArgAt argAt, TSmallArray<CRegID, 8> &out)
			{
				// Up to eight registers fit in the list's inline storage; longer argument lists
				// need an allocation, which can fail.
				if (!out.Resize(count))
				{
					OutOfMemory();
					return false;
				}
				for (u32 i = 0; i < count; ++i)
				{
					out[i] = BuildOnce(argAt(i), true, parent);
					if (!out[i].Valid())
					{
						// Set here because a child can return an invalid register without having
						// reported anything, for example a call that yields no value.
						m_Flags |= Flag_Error;
						return false;
					}
				}
				return true;
			}

			CRegID	BuildMathFunction(CCompilerASTNodeMathFunction *node, bool used);
			CRegID	BuildDataView(CCompilerASTNodeDataView *node, bool used, CCompilerASTNode *parent);
			CRegID	BuildConstruction(CCompilerASTNodeLocalConstruction *node, bool used);
			CRegID	BuildFunction(CCompilerASTNodeFunction *node);
			CRegID	BuildCall(CCompilerASTNodeCallFunction *node, bool used);
			// The external that the instruction defining `reg` loads, searched backwards.
			u32		DefiningExternal(CRegID reg) const;
			SOp_Generic	*DefiningInstruction(CRegID reg) const;
			// Handles whose register holds their value already.
			bool	IsBuilt(u32 handle) const { return handle < m_Built.Count() && m_Built[handle] != 0; }
			// Grows with headroom so that rising handles do not resize on each mark: handle 100 in
			// an empty array reserves 534 entries and sizes it to 356, enough up to handle 355.
			// When growth fails the handle simply stays unmarked.
			void	MarkBuilt(u32 handle)
			{
				if (handle >= m_Built.Count())
				{
					const u64	needed = u64(handle) + 256;
					if ((needed > m_Built.Capacity() && !m_Built.Reserve(needed + needed / 2)) || !m_Built.Resize(needed))
						return;
				}
				m_Built[handle] = 1;
			}
			// One byte per node handle, nonzero once the node's register holds its value.
			TArray<u8>				m_Built;

			CCompilerIR				&m_Module;
			CCompilerASTContext		&m_AST;
			u32						m_Flags = 0;
			// The finished result, kept after the body is closed; being non-null is what refuses a
			// second function.
			PFunction				m_Function;
			// The function now receiving instructions, null outside a function body.
			PFunction				m_Current;
			CRegs					m_Regs;
			// Register of the prerequisite of the node being lowered, stamped on the instructions
			// made for it. It is invalid when the node has no prerequisite.
			CRegID					m_Dependency;
		};

		// The result is the key of the externals table: namespace Foo and name Bar give Foo.Bar.
		// CollectScopeExternals builds its names in the same way, and Build relies on the two
		// agreeing to recognise an external that is already there.
		CString	CBuildContext::FullName(const CCompilerASTNodeDataView &view)
		{
			const CString	name(view.Name());
			if (view.Namespace().Empty())
				return name;
			return CString::Format("%s.%s", view.Namespace().ToStringData(), name.Str());
		}

		// Ties the register to the node's handle, so a later Lookup with that handle finds it. The
		// frequency goes in as the register's class and the value type as its type. An invalid
		// result has already been reported as out of memory.
		CRegID	CBuildContext::RegisterFor(const CCompilerASTNode *node)
		{
			CRegs::SNode	info;
			info.m_Index = node->Handle();
			info.m_ClassByte = node->Frequency();
			info.m_UseCount = node->UseCount();
			info.m_Type = ValueType(node);
			info.m_Node = node;
			const CRegID	r = m_Regs.RegisterForNode(info);
			if (!r.Valid())
				OutOfMemory();
			return r;
		}

		CRegID	CBuildContext::Constant(s32 type, const void *value, u32 size, bool undefined)
		{
			CRegID	r = m_Module.FindOrAddConstant(type, value, size);
			if (!r.Valid() || !m_Regs.UseConstant(r.Index()))
			{
				OutOfMemory();
				return CRegID();
			}
			// The mark lives in the returned id and not in the pool, so a defined zero and an
			// undefined one of the same type can share a pool entry.
			if (undefined)
				r = CRegID(r.Value() | CRegID::kUndefinedBit);
			return r;
		}

		// The buffer holds 16 bytes, so the type's size must not be larger than that.
		CRegID	CBuildContext::ZeroConstant(s32 type)
		{
			const u32	zero[4] = {};
			return Constant(type, zero, Compiler::BaseTypeDesc(type).m_Size);
		}

		// Lower all operands before calling this. Operands lowered afterwards would have their
		// instructions placed behind the one that reads them, and the returned pointer should not
		// be relied on across another append, which may move the instructions.
		SOp_Generic	*CBuildContext::AppendInstruction(u32 opcode, const SCompilerLocation &location, u32 *outPosition)
		{
			// Code that sits directly under the root, outside a function body, ends here.
			if (m_Current == nullptr)
			{
				Error(501, location, CString("code outside function"));
				return nullptr;
			}
			const u32	p = m_Current->AppendInstruction(opcode, location);
			if (p == kInvalidIndex)
			{
				OutOfMemory();
				return nullptr;
			}
			if (outPosition != nullptr)
				*outPosition = p;
			return &m_Current->At(p);
		}

		// The common last check of an instruction. Callers append the registers of their children
		// untested, and an invalid one is caught here along with a wrong operand count. The
		// rejected instruction stays in the function without a result, but the flag makes the
		// whole build fail. A null op passes through quietly, since AppendInstruction has reported
		// the cause.
		CRegID	CBuildContext::Finish(SOp_Generic *op, CRegID result, u32 expectedOperands, bool hasResult)
		{
			if (op == nullptr)
				return CRegID();
			bool	ok = op->OperandCount() == expectedOperands && (!hasResult || result.Valid());
			for (u32 i = 0; i < op->OperandCount() && ok; ++i)
				ok = op->m_Operands[i].Valid();
			if (!ok)
			{
				m_Flags |= Flag_Internal;
				return CRegID();
			}
			op->m_Result = hasResult ? result : CRegID();
			// Takes whatever m_Dependency holds now, which is why callers put back the node's own
			// value after lowering children.
			op->m_Dependency = m_Dependency;
			return result;
		}

		// Entry point for lowering a child. It returns the existing register when the value is
		// already there, which keeps shared nodes from being computed twice, and it leaves
		// m_Dependency as it found it.
		CRegID	CBuildContext::BuildOnce(CCompilerASTNode *node, bool used, CCompilerASTNode *parent)
		{
			if (node == nullptr)
				return CRegID();
			// A node may have been replaced by another; handles and registers belong to the
			// current one.
			node = node->Current();
			if (IsBuilt(node->Handle()))
				return m_Regs.Lookup(node->Handle());
			// RecursiveBuild overwrites the dependency for the child, so without this the parent's
			// instruction would be stamped with the child's.
			const CRegID	saved = m_Dependency;
			const CRegID	r = RecursiveBuild(node, used, parent);
			m_Dependency = saved;
			// Marked only if the result sits in the register tied to this handle. A constant comes
			// from the pool instead, stays unmarked, and is found again in the pool on the next
			// visit.
			if (r.Valid() && m_Regs.Lookup(node->Handle()) == r)
				MarkBuilt(node->Handle());
			return r;
		}

		// Walks backwards so that the latest write wins, because a local assigned twice is written
		// twice in the same register. The cost grows with the length of the function, and a
		// register that no instruction defines, such as a constant, gives null.
		SOp_Generic	*CBuildContext::DefiningInstruction(CRegID reg) const
		{
			if (m_Current == nullptr || !reg.Valid())
				return nullptr;
			// The test comes before the decrement, so the loop visits index 0 and ends without
			// wrapping the unsigned counter.
			for (u32 p = m_Current->Count(); p-- > 0; )
			{
				SOp_Generic	&op = m_Current->At(p);
				if (op.m_Result == reg)
					return &op;
			}
			return nullptr;
		}

		u32		CBuildContext::DefiningExternal(CRegID reg) const
		{
			const SOp_Generic	*op = DefiningInstruction(reg);
			return op != nullptr && op->m_Opcode == Opcode_LoadExternal ? op->m_ExternalIndex : kInvalidIndex;
		}

		//----------------------------------------------------------------------------
		// Lowering of one node

		CRegID	CBuildContext::RecursiveBuild(CCompilerASTNode *node, bool used, CCompilerASTNode *parent)
		{
			// Clears the value inherited from the parent, so that a node without a prerequisite
			// carries no dependency.
			m_Dependency = CRegID();
			if (node->Prerequisite() != nullptr)
			{
				const CRegID	dep = BuildOnce(node->Prerequisite(), true, node);
				m_Dependency = dep;
			}
			const CRegID	dependency = m_Dependency;
			const SCompilerLocation	&loc = node->Location();
			// The child's register is not tested here; an invalid one is appended like the others
			// and refused by Finish.
			auto	operand = [&](CCompilerASTNode *child) { const CRegID r = BuildOnce(child, true, node); m_Dependency = dependency; return r; };

			if (Is(node, Compiler::ASTClass_ConstantBase))
			{
				Useless(node, used);
				const CCompilerASTNodeConstantBase	*c = static_cast<const CCompilerASTNodeConstantBase*>(node);
				const s32	type = ValueType(node);
				const bool	isBool = Compiler::IsBoolType(type);
				// Lanes are copied raw with the size of the type, so only bool, int, float and
				// quaternion types are accepted.
				const bool	ok = isBool || (type >= BaseType_Int && type <= BaseType_Int4) || (type >= BaseType_Float && type <= BaseType_Float4) || type == BaseType_Quaternion;
				if (!ok)
				{
					m_Flags |= Flag_Internal;
					return CRegID();
				}
				const u32	size = Compiler::BaseTypeDesc(type).m_Size;
				const CRegID	r = CCompilerIR::FindOrAddTypedConstant(PCompilerIR(&m_Module), type, c->RawLanes(), size);
				if (!r.Valid() || !m_Regs.UseConstant(r.Index()))
				{
					OutOfMemory();
					return CRegID();
				}
				return r;
			}
			if (Is(node, Compiler::ASTClass_ConstantNone))
			{
				Useless(node, used);
				const s32	type = ValueType(node);
				// An undefined quaternion takes the identity, with w of 1, while other types take
				// zeros; both are marked as undefined.
				const float	identity[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
				const u32	zero[4] = {};
				return Constant(type, type == BaseType_Quaternion ? static_cast<const void*>(identity) : zero, Compiler::BaseTypeDesc(type).m_Size, true);
			}
			if (Is(node, Compiler::ASTClass_TypeConverter))
			{
				Useless(node, used);
				const CRegID	v = operand(static_cast<CCompilerASTNodeTypeConverter*>(node)->Operand());
				const s32		target = ValueType(node);
				// Conversion to bool becomes a comparison with zero, so 0.5 gives true. An invalid
				// operand skips this branch, since its type is needed for the zero, and is then
				// refused by Finish below.
				if (Compiler::IsBoolType(target) && v.Valid())
				{
					const CRegID	zero = ZeroConstant(v.TypeID());
					SOp_Generic		*op = AppendInstruction(Opcode_MathOp, loc);
					if (op == nullptr)
						return CRegID();
					op->m_SubOp = SOp_MathOp::CmpNe;
					op->AppendOperand(v);
					op->AppendOperand(zero);
					return Finish(op, RegisterFor(node), 2);
				}
				SOp_Generic	*op = AppendInstruction(Opcode_TypeConverter, loc);
				if (op != nullptr)
					op->AppendOperand(v);
				return Finish(op, RegisterFor(node), 1);
			}
			// The mode, selector and value share one word: selector 2 with value 5 packs to 0x205
			// in mode 0 and to 0x1000205 in mode 1. The parts stay separate only while the value
			// is below 256 and the selector below 65536.
			if (Is(node, Compiler::ASTClass_StaticTest))
			{
				const CCompilerASTNodeStaticTest	*t = static_cast<const CCompilerASTNodeStaticTest*>(node);
				const CRegID	v = operand(t->Operand());
				SOp_Generic		*op = AppendInstruction(Opcode_StaticTest, loc);
				if (op == nullptr)
					return CRegID();
				op->AppendOperand(v);
				if (t->Mode() == 0)
					op->m_SubOp = (t->Selector() << 8) | t->FirstValue();
				else if (t->Mode() == 1)
					op->m_SubOp = (1u << 24) | (t->Selector() << 8) | t->SecondValue();
				else
				{
					m_Flags |= Flag_Internal;
					return CRegID();
				}
				return Finish(op, RegisterFor(node), 1);
			}
			if (Is(node, Compiler::ASTClass_VectorSwizzler))
			{
				Useless(node, used);
				const CCompilerASTNodeVectorSwizzler	*s = static_cast<const CCompilerASTNodeVectorSwizzler*>(node);
				const CRegID	v = operand(s->Operand());
				SOp_Generic		*op = AppendInstruction(Opcode_VectorSwizzler, loc);
				if (op == nullptr)
					return CRegID();
				op->AppendOperand(v);
				// Clamped to four lanes; components beyond the fourth are dropped.
				op->m_LaneCount = u8(s->ComponentCount() < 4 ? s->ComponentCount() : 4);
				for (u32 i = 0; i < op->m_LaneCount; ++i)
					op->m_Lanes[i] = u8(s->Component(i));
				return Finish(op, RegisterFor(node), 1);
			}
			// Nodes lowered to one instruction over their children.
			struct SSimple { Compiler::EASTNodeClass m_Class; u32 m_Opcode; u32 m_Children; bool m_Warns; };
			// MathOp has 0 children here because its count depends on the operator and is worked
			// out in the loop. The rows with false are nodes that stand for something besides
			// their value, so leaving their result unused gives no warning.
			static const SSimple	kSimple[] =
			{
				{ Compiler::ASTClass_VectorPermute, Opcode_VectorPermute, 2, true },
				{ Compiler::ASTClass_Select, Opcode_Select, 3, true },
				{ Compiler::ASTClass_Reinterpret, Opcode_Reinterpret, 1, true },
				{ Compiler::ASTClass_DiscretizationPoint, Opcode_DiscretizationPoint, 1, false },
				{ Compiler::ASTClass_DuplicateAtSpawn, Opcode_DuplicateAtSpawn, 1, false },
				{ Compiler::ASTClass_PartialDerivative, Opcode_PartialDerivative, 1, false },
				{ Compiler::ASTClass_Integrate, Opcode_Integrate, 1, false },
				{ Compiler::ASTClass_DisableOptimizations, Opcode_DisableOpts, 1, false },
				{ Compiler::ASTClass_CompilerIntrospection, Opcode_Debug, 1, false },
				{ Compiler::ASTClass_MathFunction3, Opcode_MathFunc3, 3, true },
				{ Compiler::ASTClass_MathOp, Opcode_MathOp, 0, true },
			};
			for (const SSimple &s : kSimple)
			{
				if (!Is(node, s.m_Class))
					continue;
				if (s.m_Warns)
					Useless(node, used);
				u32	count = s.m_Children;
				s32	subOp = -1;
				if (s.m_Class == Compiler::ASTClass_MathOp)
				{
					const CCompilerASTNodeMathOp	*m = static_cast<const CCompilerASTNodeMathOp*>(node);
					if (m->Op() < 0 || u32(m->Op()) >= SOp_MathOp::Count)
						return CRegID();
					subOp = m->Op();
					// The smaller of the operator's arity and the operands present, so Child is
					// not asked for an operand that the node lacks.
					count = SOp_MathOp::Arity(u32(subOp)) < m->OperandCount() ? SOp_MathOp::Arity(u32(subOp)) : m->OperandCount();
				}
				else if (s.m_Class == Compiler::ASTClass_MathFunction3)
				{
					const u32	f = static_cast<const CCompilerASTNodeMathFunction3*>(node)->Function();
					if (f >= SOp_MathFunc3::Count)
						return CRegID();
					subOp = s32(f);
				}
				// Room for three operands, the largest count in the table. A row or operator with
				// more needs a larger array.
				CRegID	args[3];
				// All children come before the append, so that their instructions precede this one
				// and the op pointer is not held across other appends.
				for (u32 i = 0; i < count; ++i)
					args[i] = operand(node->Child(i));
				SOp_Generic	*op = AppendInstruction(s.m_Opcode, loc);
				if (op == nullptr)
					return CRegID();
				for (u32 i = 0; i < count; ++i)
					op->AppendOperand(args[i]);
				// The -1 start value means that the class has no sub-operation of its own, and the
				// switch below may still set one.
				if (subOp >= 0)
					op->m_SubOp = u32(subOp);
				// Only the marker classes are markers: the cast waits for them.
				auto	marker = [node]() { return static_cast<const CCompilerASTNodeMarker*>(node); };
				switch (s.m_Class)
				{
				case Compiler::ASTClass_MathFunction3:
					if (subOp == s32(SOp_MathFunc3::Within))
						op->m_Aux = kInvalidIndex;
					break;
				case Compiler::ASTClass_DuplicateAtSpawn:
					op->m_Aux = kInvalidIndex;
					break;
				case Compiler::ASTClass_PartialDerivative:
					// Two marker words in one: Word(0) of 3 and Word(1) of 1 give 0x103. Word(1)
					// is cut to its low byte, but Word(0) is not and must stay below 256 to keep
					// clear of it.
					op->m_SubOp = ((marker()->Word(1) & 0xFFu) << 8) | marker()->Word(0);
					break;
				case Compiler::ASTClass_Integrate:
					op->m_SubOp = marker()->Word(0);
					break;
				case Compiler::ASTClass_CompilerIntrospection:
					op->m_SubOp = marker()->Word(0);
					op->m_Aux = kInvalidIndex;
					break;
				default:
					break;
				}
				return Finish(op, RegisterFor(node), count);
			}
			if (Is(node, Compiler::ASTClass_MathFunction))
				return BuildMathFunction(static_cast<CCompilerASTNodeMathFunction*>(node), used);
			if (Is(node, Compiler::ASTClass_Scope))
			{
				// Statements are lowered in order with used set to false, which is what lets a
				// statement without effects draw its warning. A failed statement does not stop the
				// loop, so the errors of later ones are reported in the same run. The scope itself
				// has no value.
				CCompilerASTNodeScope	*scope = static_cast<CCompilerASTNodeScope*>(node);
				for (u32 i = 0; i < scope->StatementCount(); ++i)
				{
					if (scope->Statement(i) != nullptr)
						BuildOnce(scope->Statement(i), false, node);
				}
				return CRegID();
			}
			if (Is(node, Compiler::ASTClass_DataView))
				return BuildDataView(static_cast<CCompilerASTNodeDataView*>(node), used, parent);
			if (Is(node, Compiler::ASTClass_LocalConstruction))
				return BuildConstruction(static_cast<CCompilerASTNodeLocalConstruction*>(node), used);
			if (Is(node, Compiler::ASTClass_Function))
				return BuildFunction(static_cast<CCompilerASTNodeFunction*>(node));
			if (Is(node, Compiler::ASTClass_CallFunction))
				return BuildCall(static_cast<CCompilerASTNodeCallFunction*>(node), used);
			if (Is(node, Compiler::ASTClass_Void))
				return CRegID();
			// Reached by a class that has no case above; a new node class needs one before it can
			// be lowered.
			m_Module.ReportErrorAt(508, loc, CString::Format("unsupported AST node type: %d%s", s32(node->SubClass()), ""));
			m_Flags |= Flag_Error;
			return CRegID();
		}

		// Lowers a function of one or two arguments. Most codes become a single instruction, but
		// length, normalize and pow are expanded into several, with temporaries between the steps.
		CRegID	CBuildContext::BuildMathFunction(CCompilerASTNodeMathFunction *node, bool used)
		{
			Useless(node, used);
			const u32	code = node->Function();
			const bool	isPow = code == Compiler::IR::kMathFuncPow || code == Compiler::IR::kMathFuncFastPow;
			// The two pow codes pass whatever their number is, because they are expanded below and
			// do not become a function code of an instruction.
			if (code >= SOp_MathFunc::Count && !isPow)
				return CRegID();
			const CRegID	dependency = m_Dependency;
			const CRegID	a = BuildOnce(node->Argument(0), true, node);
			const CRegID	b = node->ArgumentCount() > 1 ? BuildOnce(node->Argument(1), true, node) : CRegID();
			// Put back before the first instruction, so that every step of an expansion carries
			// the dependency of this node and not that of an argument.
			m_Dependency = dependency;
			const SCompilerLocation	&loc = node->Location();
			const s32				type = ValueType(node);
			// Instruction with one or two operands into `result`; false when it
			// could not be made.
			auto	emit = [&](u32 opcode, u32 subOp, CRegID result, CRegID x, CRegID y) -> bool
			{
				SOp_Generic	*op = AppendInstruction(opcode, loc);
				if (op == nullptr || !result.Valid() || !x.Valid())
					return false;
				op->m_SubOp = subOp;
				op->AppendOperand(x);
				if (y.Valid())
					op->AppendOperand(y);
				// These steps do not go through Finish, so the result and the dependency are set
				// here.
				op->m_Result = result;
				op->m_Dependency = m_Dependency;
				return op->OperandCount() == (y.Valid() ? 2u : 1u);
			};
			auto	fail = [this]() { m_Flags |= Flag_Internal; return CRegID(); };
			// Length is the square root of the dot product of the argument with itself: (3, 4)
			// gives 25 and then 5. The fast form differs only in the square root.
			if (code == SOp_MathFunc::Length || code == SOp_MathFunc::FastLength)
			{
				const CRegID	t = Temp(node, type);
				const CRegID	r = RegisterFor(node);
				if (!emit(Opcode_MathFunc2, SOp_MathFunc::Dot, t, a, a) ||
					!emit(Opcode_MathFunc1, code == SOp_MathFunc::FastLength ? SOp_MathFunc::FastSqrt : SOp_MathFunc::Sqrt, r, t, CRegID()))
					return fail();
				return r;
			}
			// Multiplies the argument by the reciprocal square root of its dot product with
			// itself: (3, 4) gives 25, then 0.2, then (0.6, 0.8).
			if (code == SOp_MathFunc::Normalize || code == SOp_MathFunc::FastNormalize)
			{
				const s32		scalar = Compiler::ScalarTypeOf(a.TypeID());
				const CRegID	s = Temp(node, scalar), q = Temp(node, scalar), w = Temp(node, type), r = Temp(node, type);
				if (!emit(Opcode_MathFunc2, SOp_MathFunc::Dot, s, a, a) ||
					!emit(Opcode_MathFunc1, code == SOp_MathFunc::FastNormalize ? SOp_MathFunc::FastRsqrt : SOp_MathFunc::Rsqrt, q, s, CRegID()))
					return fail();
				SOp_Generic	*swz = AppendInstruction(Opcode_VectorSwizzler, loc);
				if (swz == nullptr || !w.Valid() || !swz->AppendOperand(q))
					return fail();
				const u32	dim = Compiler::DimensionOf(a.TypeID());
				// The factor is a scalar, so the swizzle repeats it over as many lanes as the
				// argument has, at most four, before the multiplication.
				swz->m_LaneCount = u8(dim > 4 ? 4 : dim);
				for (u32 i = 0; i < swz->m_LaneCount; ++i)
					swz->m_Lanes[i] = 1;
				swz->m_Result = w;
				swz->m_Dependency = m_Dependency;
				if (!emit(Opcode_MathOp, SOp_MathOp::Mul, r, a, w))
					return fail();
				return r;
			}
			// Computes exp2(b * log2(a)): for 2 to the power 3, log2 gives 1, the product is 3 and
			// exp2 gives 8. The fast form changes only the last step.
			if (isPow)
			{
				const CRegID	l = Temp(node, type), m = Temp(node, type);
				const CRegID	r = RegisterFor(node);
				if (!emit(Opcode_MathFunc1, SOp_MathFunc::Log2, l, a, CRegID()) || !emit(Opcode_MathOp, SOp_MathOp::Mul, m, b, l) ||
					!emit(Opcode_MathFunc1, code == Compiler::IR::kMathFuncFastPow ? SOp_MathFunc::FastExp2 : SOp_MathFunc::Exp2, r, m, CRegID()))
					return fail();
				return r;
			}
			const u32	opcode = SOp_MathFunc::OpcodeFor(code);
			SOp_Generic	*op = AppendInstruction(opcode, loc);
			if (op == nullptr)
				return CRegID();
			op->m_SubOp = code;
			op->AppendOperand(a);
			// A function with two operands that was given one argument appends an invalid register
			// here, and Finish refuses it.
			if (opcode == Opcode_MathFunc2)
				op->AppendOperand(b);
			return Finish(op, RegisterFor(node), opcode == Opcode_MathFunc2 ? 2 : 1);
		}

		//----------------------------------------------------------------------------
		// Data views and constructions

		CRegID	CBuildContext::BuildDataView(CCompilerASTNodeDataView *node, bool used, CCompilerASTNode *parent)
		{
			const SCompilerLocation	&loc = node->Location();
			if (node->Kind() == 1)
			{
				// Access flag 1 forbids reading, and flag 2, tested in BuildConstruction, forbids
				// writing. These bits have the opposite sense of the access bits given to
				// FindOrAddExternal, where 1 records a read and 2 a write.
				if ((node->AccessFlags() & 1u) != 0)
				{
					Error(502, loc, CString::Format("compiler backend: read from an external that has no read access: '%s'", FullName(*node).Str()));
					return CRegID();
				}
				const u32	ext = FindOrAddExternal(*node, 1u);
				if (ext == kInvalidIndex)
					return CRegID();
				SOp_Generic	*op = AppendInstruction(Opcode_LoadExternal, loc);
				if (op == nullptr)
					return CRegID();
				// The load names its external by index and has no operands, which is why Finish
				// expects 0.
				op->m_ExternalIndex = ext;
				op->m_Aux = kInvalidIndex;
				return Finish(op, RegisterFor(node), 0);
			}
			// A bare mention of a local as a statement needs no code.
			if (!used)
				return CRegID();
			// A local that nothing assigned.
			const s32	type = ValueType(node);
			const CString	name(node->Name());
			// A type with a dimension can be stood in for by a zero constant. A type without one
			// has no such value, so reading it unassigned is an error.
			if (type >= 0 && Compiler::DimensionOf(type) != 0)
			{
				const u32	zero[4] = {};
				const CRegID	r = m_Module.FindOrAddConstant(type, zero, Compiler::BaseTypeDesc(type).m_Size);
				if (r.Valid() && m_Regs.UseConstant(r.Index()))
					return r;
				m_Module.ReportMessageAt(1503, 1, loc, CString::Format("Uninitialized variable '%s' is being used", name.Str()));
				m_Module.ReportMessageAt(1504, 1, parent != nullptr ? parent->Location() : loc, CString::Format("Using uninitialized variable '%s'.", name.Str()));
				return CRegID();
			}
			Error(503, loc, CString::Format("Uninitialized variable '%s' is being used", name.Str()));
			// The second message points at the parent, which is where the value is used, and falls
			// back to the view's own place when there is no parent.
			Error(504, parent != nullptr ? parent->Location() : loc, CString::Format("Using uninitialized variable '%s'.", name.Str()));
			return CRegID();
		}

		// Builds a value from its arguments and puts it where the target says: the register of a
		// named local, a store to an external, or the register of the node itself when nothing is
		// named. Types without a dimension cannot be constructed and can only be copied from one
		// view to another.
		CRegID	CBuildContext::BuildConstruction(CCompilerASTNodeLocalConstruction *node, bool used)
		{
			const SCompilerLocation	&loc = node->Location();
			CCompilerASTNode		*target = node->Target() != nullptr ? node->Target()->Current() : nullptr;
			CCompilerASTNodeDataView	*view = Is(target, Compiler::ASTClass_DataView) ? static_cast<CCompilerASTNodeDataView*>(target) : nullptr;
			if (!used && target == nullptr)
				Useless(node, used);
			const s32	type = ValueType(node);
			const CRegID	dependency = m_Dependency;
			if (type < 0 || Compiler::DimensionOf(type) == 0)
			{
				// A copy of one view into another: the value's instruction again,
				// into the target's register.
				if (node->ArgumentCount() != 1 || !Is(node->Argument(0)->Current(), Compiler::ASTClass_DataView))
				{
					m_Flags |= Flag_Internal;
					return CRegID();
				}
				const CRegID	v = BuildOnce(node->Argument(0), true, node);
				m_Dependency = dependency;
				if (view == nullptr || view->Kind() != 0 || view->Name().Length() == 0)
					return CRegID();
				// A register that the local already has is reused, so that earlier and later
				// assignments write to the same place.
				CRegID	r = m_Regs.Lookup(view->Handle());
				if (!r.Valid())
					r = RegisterFor(view);
				// Copying a value onto itself needs no instruction.
				if (!r.Valid() || r == v)
					return r;
				const SOp_Generic	*src = DefiningInstruction(v);
				if (src == nullptr)
				{
					m_Module.ReportGenericError(SCompilerMessage::Kind_Internal);
					m_Flags |= Flag_Error;
					return CRegID();
				}
				u32	p = kInvalidIndex;
				SOp_Generic	*copy = AppendInstruction(src->m_Opcode, src->m_Location, &p);
				// The source is looked up again because the append may have moved the instructions
				// that src points into.
				if (copy == nullptr || !copy->CopyFrom(*DefiningInstruction(v)))
				{
					OutOfMemory();
					return CRegID();
				}
				// Set after CopyFrom, so that the copy defines the target's register and not the
				// one of its source.
				copy->m_Result = r;
				// BuildOnce marks at most the construction node, so the view is marked here;
				// otherwise a later read would take the local for unassigned.
				MarkBuilt(view->Handle());
				return r;
			}
			TSmallArray<CRegID, 8>	args;
			const u32	n = node->ArgumentCount();
			if (!BuildArguments(node, n, [node](u32 i) { return node->Argument(i); }, args))
				return CRegID();
			// Building the arguments can change the dependency, and the instructions below must
			// carry this node's own.
			m_Dependency = dependency;
			// False only for one argument of the same type that is a constant or has no other
			// user, as when a float3 is built from one float3 used once. Three floats into a
			// float3, or one float into a float3, do need the constructor.
			const bool	copyNeeded = n != 1 || args[0].TypeID() != type || (!args[0].IsConstant() && node->Argument(0)->Current()->UseCount() > 1);	// n == 1 past the first test
			auto	construct = [&](CRegID r) -> CRegID
			{
				SOp_Generic	*op = AppendInstruction(Opcode_VectorConstructor, loc);
				if (op == nullptr)
					return CRegID();
				for (u32 i = 0; i < n; ++i)
					op->AppendOperand(args[i]);
				// The constructor takes one operand per argument, so a failed append shows up as a
				// wrong count.
				return Finish(op, r, n);
			};
			if (view == nullptr || (view->Kind() == 0 && view->Name().Length() == 0))
			{
				const CRegID	r = RegisterFor(target != nullptr ? target : node);
				if (copyNeeded && (n != 1 || r != args[0]))
					return construct(r);
				return r;
			}
			if (view->Kind() == 0)
			{
				// As with the copy above, a second assignment to the local goes to the register it
				// already has.
				CRegID	r = m_Regs.Lookup(view->Handle());
				if (!r.Valid())
					r = RegisterFor(view);
				// The constructor is skipped only when the single argument is already in the
				// local's register with the right type, as in assigning a local to itself.
				if (!(n == 1 && r == args[0] && args[0].TypeID() == type))
					r = construct(r);
				// From here on BuildOnce answers reads of this local with r.
				if (r.Valid())
					MarkBuilt(view->Handle());
				return r;
			}
			CRegID	r = n != 0 ? args[0] : CRegID();
			if (copyNeeded)
			{
				// An external has no register to construct into, so the value is made in the
				// node's register first and stored from there.
				r = construct(RegisterFor(node));
				if (!r.Valid())
					return CRegID();
			}
			if ((view->AccessFlags() & 2u) != 0)
			{
				Error(505, loc, CString::Format("compiler backend: write from an external that has no write access: '%s'", FullName(*view).Str()));
				return CRegID();
			}
			const u32	ext = FindOrAddExternal(*view, 2u);
			if (ext == kInvalidIndex)
				return CRegID();
			SOp_Generic	*op = AppendInstruction(Opcode_StoreToExternal, loc);
			if (op == nullptr)
				return CRegID();
			op->m_ExternalIndex = ext;
			op->AppendOperand(r);
			// A store has one operand and defines no register, so the result check is switched
			// off.
			Finish(op, CRegID(), 1, false);
			return CRegID();
		}

		//----------------------------------------------------------------------------
		// Functions and calls

		CRegID	CBuildContext::BuildFunction(CCompilerASTNodeFunction *node)
		{
			if (m_Current != nullptr)
			{
				Error(506, node->Location(), CString("nested functions are invalid"));
				return CRegID();
			}
			m_Regs.ResetVaryingPools();
			TArray<u32>	words;
			for (u32 i = 0; i < node->ExtractorCount(); ++i)
			{
				CCompilerASTNodeFunctionArgExtractor	*x = node->Extractor(i);
				// Null extractors and the return value keep this marker, so that the list stays in
				// step with the extractor indices read in the second loop.
				u32	word = kInvalidIndex;
				if (x != nullptr && x->ExtractorKind() != CCompilerASTNodeFunctionArgExtractor::Kind_ReturnValue)
					word = RegisterFor(x).Word();
				if (words.PushBack(word) == kInvalidIndex)
				{
					OutOfMemory();
					return CRegID();
				}
			}
			const s32	returnType = node->ReturnType() != nullptr ? ValueType(node->ReturnType()->Current()) : 0;
			// The nested case was refused above, so a function found here is an earlier one that
			// was already closed; a module holds a single function.
			if (m_Function != nullptr)
			{
				m_Module.ReportErrorKindAt(41, SCompilerMessage::Kind_Internal, node->Location(), CString("multiple function declarations"));
				m_Flags |= Flag_Error;
				return CRegID();
			}
			PFunction	fn = CFunction::Create();
			if (fn == nullptr)
			{
				OutOfMemory();
				return CRegID();
			}
			m_Function = fn;
			// Must be set before the body is lowered, since AppendInstruction refuses to work
			// without a current function.
			m_Current = fn;
			fn->SetSignature(CStringId(node->Name()), u32(returnType < 0 ? 0 : returnType));
			for (u32 i = 0; i < node->ExtractorCount(); ++i)
			{
				const CCompilerASTNodeFunctionArgExtractor	*x = node->Extractor(i);
				const s32	type = x != nullptr ? ValueType(x) : -1;
				// An extractor without a value type is still added, with type -1, so that argument
				// positions match those of the declaration.
				if (fn->AddArgument(type >= 0 ? type : -1, CRegID::FromWord(words[i])) == nullptr)
					OutOfMemory();
			}
			if (node->Body() != nullptr)
				BuildOnce(node->Body(), false, node);
			// Closes the function, so that later code outside it is reported instead of being
			// appended to it.
			m_Current = nullptr;
			return CRegID();
		}

		// Lowers a call in order: the bound object, the arguments, the result register, the record
		// of the called function, and then the instruction that refers to that record by index.
		CRegID	CBuildContext::BuildCall(CCompilerASTNodeCallFunction *node, bool used)
		{
			const u32	flags = node->CallFlags();
			if (!used && (flags & 0x0Cu) != 0 && (flags & 0x80u) == 0)
				Useless(node, used);
			const CRegID	dependency = m_Dependency;
			const SCompilerLocation	&loc = node->Location();
			const bool	hasResult = (node->Type() & 0xC0000000u) == 0;
			// The bound object.
			u32			object = kInvalidIndex;
			CCompilerASTNode	*obj = node->Object() != nullptr ? node->Object()->Current() : nullptr;
			// Recorded on the bound external: bit 0x08 limits the call to reading (1), and without
			// it the call counts as reading and writing (3).
			const u32	access = (flags & 0x08u) != 0 ? 1u : 3u;
			if (obj != nullptr)
			{
				CCompilerASTNodeDataView	*view = Is(obj, Compiler::ASTClass_DataView) ? static_cast<CCompilerASTNodeDataView*>(obj) : nullptr;
				if (view != nullptr && view->Kind() == 1)
				{
					// A directly named external is not loaded; the call carries its index instead.
					object = FindOrAddExternal(*view, access);
					if (object == kInvalidIndex)
						return CRegID();
				}
				else
				{
					const CRegID	known = m_Regs.Lookup(obj->Handle());
					if (view != nullptr && known.Valid() && IsBuilt(obj->Handle()))
					{
						// A local that holds an object is traced back to the load that filled it,
						// because the call needs the external and not the register. If that
						// instruction is not a load, there is no external to name and the build
						// fails.
						object = DefiningExternal(known);
						if (object == kInvalidIndex)
						{
							m_Module.ReportGenericError(SCompilerMessage::Kind_Internal);
							m_Flags |= Flag_Error;
							return CRegID();
						}
						// The load recorded a read only, so the access of this call is added to
						// it.
						m_Module.Externals()[object].m_Access |= access;
					}
					else if (!BuildOnce(obj, true, node).Valid() && view == nullptr)
					{
						m_Flags |= Flag_Error;
						return CRegID();
					}
				}
			}
			const TMemoryView<const SCompilerParamDecl>	params = node->Params();
			TSmallArray<CRegID, 8>	args;
			const u32	n = node->ArgumentCount();
			if (!BuildArguments(node, n, [node](u32 i) { return node->Argument(i); }, args))
				return CRegID();
			for (u32 i = 0; i < n; ++i)
			{
				// Registers of class MetaType_Instance or above are accepted only by parameters
				// flagged as streams. Arguments beyond the declared parameters count as not
				// flagged.
				const bool	streams = i < params.Count() && (params[i].m_Flags & SCompilerParamDecl::Flag_Stream) != 0;
				if (args[i].MetaType() >= MetaType_Instance && !streams)
					return CRegID();
			}
			m_Dependency = dependency;
			const CRegID	result = hasResult ? RegisterFor(node) : CRegID();
			if (hasResult && !result.Valid())
				return CRegID();

			// One record per distinct signature.
			const s32	returnType = result.Valid() ? result.TypeID() : 0;
			TArray<SCompilerIRExternalFunction>	&functions = m_Module.ExternalFunctionsArray();
			u32	index = kInvalidIndex;
			// Calls that agree share a record: two calls of f with a float use one, while a call
			// of f with a float2 adds another.
			for (u32 f = 0; f < functions.Count() && index == kInvalidIndex; ++f)
			{
				const SCompilerIRExternalFunction	&rec = functions[f];
				if (rec.m_Name != node->Name() || rec.m_External != object || rec.m_ReturnType != returnType || rec.m_Arguments.Count() != n)
					continue;
				bool	same = true;
				for (u32 i = 0; i < n && same; ++i)
				{
					const u32	pflags = i < params.Count() ? params[i].m_Flags : 0;
					const CCompilerASTNode	*arg = node->Argument(i)->Current();
					// Both the value type and the type's name must agree, since different types
					// can share one value type. Of the parameter flags, only bit 4 takes part.
					same = (rec.m_Arguments[i].m_Flags & 4u) == (pflags & 4u) && rec.m_Arguments[i].m_Type == args[i].TypeID() &&
						   rec.m_Arguments[i].m_TypeName == CStringId(m_AST.TypeLibrary()->TypeName(arg->Type()).View());
				}
				if (same)
					index = f;
			}
			if (index == kInvalidIndex)
			{
				// Emplace appends, so the count before it is the index of the new record.
				index = functions.Count();
				if (functions.Emplace() == kInvalidIndex)
				{
					OutOfMemory();
					return CRegID();
				}
				SCompilerIRExternalFunction	&rec = functions[index];
				rec.m_Name = node->Name();
				rec.m_External = object;
				rec.m_ReturnType = returnType;
				// The flags, words and callbacks come from the first call with this signature;
				// later matching calls reuse them.
				rec.m_Flags = flags;
				rec.m_Words[0] = node->DeclWords().m_SecondWord;
				rec.m_Words[1] = node->DeclWords().m_ThirdWord;
				for (u32 c = 0; c < 4; ++c)
					rec.m_Callbacks[c] = node->DeclWords().m_Binding[c];
				if (!rec.m_Arguments.Resize(n))
				{
					// Takes the unfinished record out, so that no later call can match it. It is
					// the last one, so no other index changes.
					functions.RemoveUnordered(index);
					OutOfMemory();
					return CRegID();
				}
				for (u32 i = 0; i < n; ++i)
				{
					const CCompilerASTNode	*arg = node->Argument(i)->Current();
					rec.m_Arguments[i].m_Type = args[i].TypeID();
					rec.m_Arguments[i].m_TypeName = CStringId(m_AST.TypeLibrary()->TypeName(arg->Type()).View());
					rec.m_Arguments[i].m_Flags = i < params.Count() ? params[i].m_Flags : 0;
					rec.m_Arguments[i].m_Word = i < params.Count() ? params[i].m_Word : 0;
				}
			}
			SOp_Generic	*op = AppendInstruction(Opcode_FunctionCall, loc);
			if (op == nullptr)
				return CRegID();
			// Index into the module's external functions, which is why records must keep their
			// places once a call refers to them.
			op->m_SubOp = index;
			op->m_NameWord = node->Name().Id();
			op->m_ExternalIndex = object;
			op->m_Streamed = node->Frequency() >= Compiler::Frequency_PerInstance ? 1 : 0;
			op->m_Aux = n != 0 ? 0u : kInvalidIndex;
			for (u32 i = 0; i < n; ++i)
				op->AppendOperand(args[i]);
			if (!hasResult)
			{
				Finish(op, CRegID(), n, false);
				return CRegID();
			}
			return Finish(op, result, n);
		}

		//----------------------------------------------------------------------------
		// Externals

		void	CBuildContext::FillExternal(CCompilerIRExternalsDef::SExternal &ext, const SCompilerSymbol &symbol)
		{
			ext.m_Name = symbol.m_Name;
			const PCompilerTypeLibrary	&library = m_AST.TypeLibrary();
			const u32	typeId = symbol.m_Type;
			ext.m_TypeName = library != nullptr ? CStringId(library->TypeName(s32(typeId) < 0 ? kInvalidIndex : typeId).View()) : CStringId();
			const s32	valueType = m_AST.ValueTypeOf(typeId);
			// A type without a value type becomes void when it is the void type or has a value
			// type id, and a class otherwise.
			ext.m_Type = valueType >= 0 ? valueType : (Compiler::IsValueTypeId(typeId) || typeId == Compiler::kVoidTypeId ? s32(BaseType_Void) : s32(BaseType_Class));
			ext.m_Size = symbol.m_Size;
			// The register class of its loads follows how often the value changes.
			ext.m_MetaType = symbol.m_Frequency < MetaType_Normal ? u32(MetaType_Normal) : (symbol.m_Frequency > MetaType_Stream ? u32(MetaType_Stream) : u32(symbol.m_Frequency));
			ext.m_Restrictions = symbol.m_Restrictions;
			ext.m_LocationWord = symbol.m_LocationWord;
			ext.m_Value = u64(ureg(symbol.m_Value));
		}

		// Returns the index of the external with the view's qualified name, adding it on first
		// use. Instructions keep this index, so entries are only appended while lowering.
		u32		CBuildContext::FindOrAddExternal(const CCompilerASTNodeDataView &view, u32 access)
		{
			const CStringId	name(FullName(view));
			CCompilerIRExternalsDef	&externals = m_Module.Externals();
			for (u32 i = 0; i < externals.Count(); ++i)
			{
				if (externals[i].m_Name == name)
				{
					// Access adds up over the uses: a load (1) and a later store (2) leave 3.
					externals[i].m_Access |= access;
					return i;
				}
			}
			const u32	i = externals.AddExternal();
			if (i == kInvalidIndex)
			{
				OutOfMemory();
				return kInvalidIndex;
			}
			// The declaring symbol's record, when a registry holds it.
			SCompilerSymbol	symbol;
			bool			found = false;
			if (view.Kind() == 1)
			{
				const CCompilerASTNodeDataViewExternal	&ev = static_cast<const CCompilerASTNodeDataViewExternal&>(view);
				// The script's registry is searched first, so its declaration wins over a global
				// one of the same name.
				const PCompilerSymbolRegistry	registries[2] = { m_AST.ScriptRegistry(), m_AST.GlobalRegistry() };
				for (const PCompilerSymbolRegistry &registry : registries)
				{
					PCompilerSymbolRegistry	r = registry;
					// For a name in a namespace the search moves into that namespace's registry;
					// if the namespace is not found, this registry is passed over.
					if (r != nullptr && !view.Namespace().Empty())
						r = r->FindNamespace(view.Namespace());
					const u32	slot = r != nullptr ? r->FindSymbol(ev.SymbolName()) : kInvalidIndex;
					if (slot != kInvalidIndex)
					{
						symbol.CopyFrom(r->GetSymbol(slot));
						found = true;
						break;
					}
				}
				if (!found)
				{
					// Without a declaration the external is described by what the view itself
					// knows: name, type and frequency.
					symbol.m_Name = ev.SymbolName();
					symbol.m_Type = view.Type();
					symbol.m_Frequency = u8(view.Frequency());
				}
				// Ranges are kept beside the externals under the same index, and a symbol without
				// a range leaves its entry alone.
				if (symbol.m_ValueRange != nullptr)
					__builtin_memcpy(externals.RangeAt(i).m_Bytes, symbol.m_ValueRange, sizeof(SCompilerIRExternalRange));
			}
			FillExternal(externals[i], symbol);
			// FillExternal has just written the symbol's own name, which lacks the namespace.
			// Without this line the search above would miss the entry and add it again on the next
			// use.
			externals[i].m_Name = name;
			externals[i].m_Access = access;
			return i;
		}

		// Gathers the symbols of a registry and its child scopes, leaving out functions. False
		// means only that memory ran out: a null registry, or one more than 64 levels down, is
		// passed over as success.
		bool	CBuildContext::CollectScopeExternals(const CCompilerSymbolRegistry *registry, TArray<SCompilerSymbol> &out, u32 depth)
		{
			if (registry == nullptr || depth > 64)
				return true;
			for (u32 s = 0; s < registry->SymbolIndexSlotCount(); ++s)
			{
				const SCompilerSymbol	*symbol = registry->SymbolAtIndexSlot(s);
				// Index slots can be empty, so a null symbol is normal here.
				if (symbol == nullptr || symbol->IsFunction())
					continue;
				const u32	i = out.Emplace();
				if (i == kInvalidIndex)
					return false;
				SCompilerSymbol	&copy = out[i];
				copy.m_Name = symbol->m_Name;
				copy.m_Type = symbol->m_Type;
				copy.m_Size = symbol->m_Size;
				copy.m_Kind = symbol->m_Kind;
				copy.m_Restrictions = symbol->m_Restrictions;
				copy.m_LocationWord = symbol->m_LocationWord;
				copy.m_Value = symbol->m_Value;
				copy.m_ValueRange = symbol->m_ValueRange;
				copy.m_Frequency = symbol->m_Frequency;
				// Qualified by the registry's path, so that symbols of the same name in different
				// scopes stay apart.
				if (!registry->Path().Empty())
					copy.m_Name = CStringId(CString::Format("%s.%s", registry->Path().ToStringData(), symbol->m_Name.ToStringData()));
			}
			for (u32 c = 0; c < registry->ChildIndexSlotCount(); ++c)
			{
				if (!CollectScopeExternals(registry->ChildAtIndexSlot(c), out, depth + 1))
					return false;
			}
			return true;
		}

		// Works in two phases: it lowers the tree, which adds the externals that the code refers
		// to, and then appends the remaining symbols of both registries. A failure in the first
		// phase skips the second.
		bool	CBuildContext::Build(bool dump)
		{
			// A module built into again starts from an empty constant pool and
			// no externals: an earlier build's entries would otherwise stay and
			// be shipped with a function that no longer reads them.
			m_Flags = 0;
			m_Module.ClearConstants();
			m_Module.Externals().Clear();
			if (!m_Regs.Init())
			{
				OutOfMemory();
				return false;
			}
			if (m_AST.Root() == nullptr)
				return false;
			BuildOnce(m_AST.Root(), false, nullptr);
			// The root's register says nothing about success, so the flags collected on the way
			// down decide.
			if ((m_Flags & (Flag_Error | Flag_Internal)) != 0)
			{
				if ((m_Flags & Flag_Internal) != 0)
					m_Module.ReportGenericError(SCompilerMessage::Kind_Internal);
				return false;
			}
			TArray<SCompilerSymbol>	symbols;
			if (!CollectScopeExternals(m_AST.GlobalRegistry().Get(), symbols, 0) || !CollectScopeExternals(m_AST.ScriptRegistry().Get(), symbols, 0))
			{
				OutOfMemory();
				return false;
			}
			CCompilerIRExternalsDef	&externals = m_Module.Externals();
			for (const SCompilerSymbol &symbol : symbols)
			{
				bool	known = false;
				// Skips names that the code already refers to, and names that an earlier symbol
				// has added. The entries made while lowering keep their recorded access and their
				// indices.
				for (u32 i = 0; i < externals.Count() && !known; ++i)
					known = externals[i].m_Name == symbol.m_Name;
				if (known)
					continue;
				const u32	i = externals.AddExternal();
				if (i == kInvalidIndex)
				{
					OutOfMemory();
					return false;
				}
				// The collected names are already qualified, so unlike in FindOrAddExternal the
				// name needs no correction afterwards.
				FillExternal(externals[i], symbol);
				if (symbol.m_ValueRange != nullptr)
					__builtin_memcpy(externals.RangeAt(i).m_Bytes, symbol.m_ValueRange, sizeof(SCompilerIRExternalRange));
			}
			if (dump)
				CLog::Log(LogLevel_Info, Compiler::LogClass(), "IR: Needed register count: (N)%d, (I)%d, (S)%d",
						  s32(m_Regs.HighestSlot(2)), s32(m_Regs.HighestSlot(3)), s32(m_Regs.HighestSlot(4)));
			return true;
		}
	}

	namespace Compiler
	{
		namespace IR
		{
			// Lowers the context's tree into the module; the context stays the
			// caller's. False without a type library or when the build failed.
			bool	BuildFromAST(CCompilerIR &module, CCompilerASTContext &context, bool dumpRegisterCounts)
			{
				QW_PROFILE_SCOPE("_SetupFromAST");
				u32	*counts = module.RegisterCounts();
				for (u32 i = 0; i < MetaType_Count; ++i)
					counts[i] = 0;
				module.BytecodeArray().Clear();
				// Drops the earlier function before the first exit, so that a module refused below
				// does not keep an old result.
				module.SetFunction(nullptr);
				if (context.TypeLibrary() == nullptr)
					return false;
				CBuildContext	build(module, context);
				const bool		ok = build.Build(dumpRegisterCounts);
				// Handed over even after a failed build, so a function in the module does not
				// prove success; go by the return value or the reported errors.
				module.SetFunction(build.TakeFunction());
				return ok;
			}
		}
	}

	// Past the first check this takes over the context and deletes it before returning, so the
	// caller must not use it again. A module is returned even when lowering failed.
	PCompilerIR	CCompilerIR::CreateFromAST(CCompilerASTContext *context, bool dumpRegisterCounts)
	{
		if (context == nullptr || context->TypeLibrary() == nullptr)
			return nullptr;
		PCompilerIR	module = Create();
		if (module != nullptr && context->HasErrors())
		{
			// A tree whose parse or typing reported errors holds stand-ins for
			// what failed (an unknown call types as void): lowering it would
			// give a program without them. Its errors become the module's.
			bool	copied = false;
			for (const SCompilerMessage &m : context->Messages())
			{
				// Copies messages of level 2, and those with a nonzero kind at whatever level; the
				// rest, such as warnings, are left behind.
				if (m.m_Level != 2 && m.m_Kind == 0)
					continue;
				module->ReportErrorKindAt(m.m_Code, m.m_Kind, m.m_Location, m.m_Text);
				copied = true;
			}
			// The context has errors but gave no message to copy, so a generic one is added to
			// keep the module from looking successful.
			if (!copied)
				module->ReportGenericError(SCompilerMessage::Kind_Internal);
		}
		else if (module != nullptr)
			Compiler::IR::BuildFromAST(*module, *context, dumpRegisterCounts);
		// Comes last, because the messages and the tree read above belong to the context.
		Mem::Delete(context);
		return module;
	}
}
