// Type repair after a storage widening: the per-opcode type rule, the
// propagation of new types from the loads, and the conversions and
// broadcasts that make operands agree again.
#include "ps_nodegraph_frontend_discretizer.h"

#include "nodegraph_ir_split_shared.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;
		typedef Compiler::IR::SOp_Generic	SOp;

		namespace
		{
			// Scalar kinds are ordered as their type ids: bool, ubyte, byte,
			// uword, word, uint, int, u64, i64, float, double.
			s32		Kind(s32 t) { return Compiler::ScalarTypeOf(t); }
			u32		Lanes(s32 t) { return Compiler::DimensionOf(t); }
			bool	IsIntKind(s32 t) { return t != BaseType_Void && !Compiler::IsFloatType(t) && !Compiler::IsBoolType(t); }
			// Gives void unless the description found has exactly the requested lanes and scalar
			// kind, so a near match is not taken for the real type.
			s32		TypeOf(s32 kind, u32 lanes)
			{
				const Compiler::SBaseTypeDesc	&d = Compiler::VectorTypeOf(kind, lanes);
				return d.m_Dimension == lanes && d.m_ScalarType == Kind(kind) ? d.m_TypeID : s32(BaseType_Void);
			}
			s32		Max(s32 a, s32 b) { return a > b ? a : b; }
		}

		// The promotion of two types: the larger scalar kind at the larger lane
		// count when the counts agree or one is 1, else void.
		s32		PromoteTypes(s32 a, s32 b, bool keepQuaternion)
		{
			// Kind and lane count do not tell a quaternion from a float4, so this pair must be
			// caught before the general rule.
			if (keepQuaternion && a == BaseType_Quaternion && b == BaseType_Quaternion)
				return BaseType_Quaternion;
			const u32	la = Lanes(a), lb = Lanes(b);
			// A single lane can be broadcast to any width, but float2 with float3 has no common
			// type.
			if (la != lb && la != 1 && lb != 1)
				return BaseType_Void;
			// Relies on the order of the scalar type ids: int2 with float gives float2.
			return TypeOf(Max(Kind(a), Kind(b)), la > lb ? la : lb);
		}

		// Answers two questions. The return value tells whether the operands fit type `t`;
		// `outResult` is the type the result should have, or kNoResultType when no rule gives one.
		// Propagate passes the new operand type as `t` and uses only `outResult`, while Repair
		// passes the type of the result or of the stored external and uses only the return value.
		bool	InstructionTypeRule(const CCompilerIRFunctionEditor &editor, const SOp &op, const CCompilerIRExternalsDef &externals, s32 t, s32 &outResult)
		{
			// Resolving first makes an operand that still names a retyped register report its new
			// type.
			auto	type = [&](u32 i) -> s32 { return op.Operand(i).Valid() ? editor.ResolveRegister(op.Operand(i)).TypeID() : s32(BaseType_Void); };
			const u32	n = op.OperandCount();
			outResult = kNoResultType;
			switch (op.m_Opcode)
			{
			case Opcode_LoadExternal:
				if (op.m_ExternalIndex >= externals.Count() || externals[op.m_ExternalIndex].m_Type != t)
					return false;
				outResult = t;
				return true;
			case Opcode_StoreToExternal:
				if (op.m_ExternalIndex >= externals.Count())
					return false;
				outResult = externals[op.m_ExternalIndex].m_Type;
				return type(0) == outResult;
			case Opcode_DiscretizationPoint:
			case Opcode_DuplicateAtSpawn:
			case Opcode_DisableOpts:
				outResult = t;
				return type(0) == t;
			case Opcode_Reinterpret:
			case Opcode_TypeConverter:
				outResult = t;
				// A conversion within one scalar kind is refused, which lets Repair remove
				// conversions that retyping has made pointless. Only reinterpreting between
				// quaternion and float4 is accepted here.
				if (Kind(type(0)) == Kind(t))
				{
					return op.m_Opcode == Opcode_Reinterpret &&
						   ((type(0) == BaseType_Quaternion && t == BaseType_Float4) || (type(0) == BaseType_Float4 && t == BaseType_Quaternion));
				}
				return Lanes(type(0)) == Lanes(t);
			case Opcode_VectorConstructor:
			{
				u32	lanes = 0;
				for (u32 i = 0; i < n; ++i)
				{
					if (Kind(type(i)) != Kind(t))
						return false;
					lanes += Lanes(type(i));
				}
				// With several operands the result cannot be derived from one operand's type, so
				// `outResult` stays unset and Propagate gives up.
				if (n == 1)
					outResult = t;
				return lanes == Lanes(t);
			}
			case Opcode_VectorSwizzler:
			{
				// The kind follows `t` but the width follows the instruction: an int3 source
				// swizzled to two lanes gives int2.
				outResult = TypeOf(Kind(t), op.m_LaneCount);
				if (Kind(type(0)) != Kind(t) || Lanes(t) != op.m_LaneCount)
					return false;
				for (u32 i = 0; i < op.m_LaneCount && i < 4; ++i)
				{
					// Lane codes 1 to 4 pick a source component and must exist in the source: code
					// 3 is refused on a float2. Other codes are not checked against it.
					if (op.m_Lanes[i] >= 1 && op.m_Lanes[i] <= 4 && op.m_Lanes[i] > Lanes(type(0)))
						return false;
				}
				return true;
			}
			case Opcode_VectorPermute:
				outResult = t;
				return Lanes(type(0)) == Lanes(type(1)) && Kind(type(1)) == BaseType_Int && t == type(0);
			case Opcode_MathOp:
			{
				const u32	sub = op.m_SubOp;
				if (sub >= SOp_MathOp::Shl && sub <= SOp_MathOp::Not && !IsIntKind(t) && !Compiler::IsBoolType(t))
					return false;
				if (sub <= SOp_MathOp::Not)
				{
					outResult = t;
					for (u32 i = 0; i < n; ++i)
					{
						if (op.Operand(i).Valid() && type(i) != t)
							return false;
					}
					return true;
				}
				if (sub <= SOp_MathOp::CmpNe)
				{
					// A comparison gives one bool per lane, so float3 operands produce bool3.
					outResult = Compiler::BoolTypeOf(t);
					return Lanes(type(0)) == Lanes(type(1)) && Lanes(type(0)) == Lanes(t);
				}
				return true;
			}
			case Opcode_MathFunc1:
			case Opcode_MathFunc2:
			{
				const SOp_MathFunc::SFuncDesc	*desc = SOp_MathFunc::GetFuncDesc(op.m_SubOp);
				// A function without a description has no flags and is therefore refused for
				// integer types.
				const u32	flags = desc != nullptr ? desc->m_Flags : 0u;
				if (IsIntKind(t) && (flags & SOp_MathFunc::Prop_Integer) == 0)
					return false;
				const bool	reduction = (flags & SOp_MathFunc::Prop_Reduction) != 0;
				if (op.m_Opcode == Opcode_MathFunc2)
				{
					// A reduction folds the lanes into one scalar of the same kind, so two float3
					// operands give float.
					outResult = reduction ? Kind(t) : t;
					return type(0) == type(1) && (reduction || t == type(0));
				}
				if (reduction)
				{
					outResult = Kind(t);
					return true;
				}
				if ((flags & SOp_MathFunc::Prop_SinCos) != 0)
				{
					outResult = BaseType_Float2;
					return true;
				}
				outResult = t;
				if (op.m_SubOp == SOp_MathFunc::IsFinite || op.m_SubOp == SOp_MathFunc::IsInf)
					return Compiler::IsBoolType(t);
				return t == type(0);
			}
			case Opcode_MathFunc3:
				outResult = t;
				if (type(0) != type(1) || type(0) != type(2))
					return false;
				if (op.m_SubOp == SOp_MathFunc3::Lerp)
					return !IsIntKind(t);
				if (op.m_SubOp == SOp_MathFunc3::Within)
					return TypeOf(BaseType_Bool, Lanes(type(0))) == t;
				if (op.m_SubOp == SOp_MathFunc3::Clamp)
					return t == type(0);
				return true;
			case Opcode_Select:
				outResult = t;
				// Operands 0 and 1 are the values and operand 2 is the bool mask, with either one
				// lane or as many as the values.
				return type(0) == t && type(1) == t && Compiler::IsBoolType(type(2)) && (Lanes(type(2)) <= 1 || Lanes(type(2)) == Lanes(t));
			default:
				// Other opcodes count as fitting, so Repair leaves them alone, but with
				// `outResult` unset Propagate fails when a retyped register reaches one.
				return true;
			}
		}

		namespace
		{
			// The working list: the new type of each retyped register.
			class CRetyped
			{
			public:
				bool	Init(const CCompilerIRFunctionEditor &editor) { return m_Types.Init(editor); }
				// The new type of the register, kNoResultType when not listed.
				s32		Get(CRegID reg) const
				{
					const u32	v = m_Types.Get(reg);
					return v == kInvalidIndex ? kNoResultType : s32(v);
				}
				bool	Set(CRegID reg, s32 type) { return m_Types.Set(reg, u32(type)); }
			private:
				SplitShared::CRegisterMap	m_Types;
			};

			// The result register of the instruction at `p` replaced by a new one
			// of type `t`, which the old one aliases.
			bool	Retype(CCompilerIRFunctionEditor &editor, u32 p, s32 t, CRetyped &list)
			{
				SOp				&op = editor.Function()->At(p);
				const CRegID	old = op.m_Result;
				const CRegID	fresh = editor.NewRegister(old.MetaType(), t, p);
				if (!fresh.Valid() || !editor.AliasRegister(old, fresh, false))
					return false;
				// The old register aliases the new one, so later operands that still name it
				// resolve correctly without being rewritten here.
				op.m_Result = fresh;
				// Both names are listed because Propagate looks up operands as written, and those
				// may still use the old register.
				return list.Set(old, t) && list.Set(fresh, t);
			}

			// True for a swizzle whose lanes all read the first component.
			bool	IsBroadcast(const SOp &op)
			{
				if (op.m_Opcode != Opcode_VectorSwizzler || op.m_LaneCount == 0)
					return false;
				for (u32 i = 0; i < op.m_LaneCount && i < 4; ++i)
				{
					if (op.m_Lanes[i] != 1)
						return false;
				}
				return true;
			}

			// One forward pass, so definitions must stand before their uses. Check mode only fills
			// the list and changes no instruction; fix mode also replaces result registers.
			bool	Propagate(CCompilerIRFunctionEditor &editor, bool checkOnly, CRetyped &list)
			{
				CFunction						&fn = *editor.Function();
				const CCompilerIRExternalsDef	&externals = editor.IR()->Externals();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	&op = fn.At(p);
					// A store has no result to retype; Repair fits its value to the external
					// later.
					if (op.m_Opcode == Opcode_NOP || op.m_Opcode == Opcode_StoreToExternal)
						continue;
					if (op.m_Opcode == Opcode_LoadExternal)
					{
						if (op.m_ExternalIndex >= externals.Count() || !op.m_Result.Valid())
							continue;
						const s32	t = externals[op.m_ExternalIndex].m_Type;
						if (op.m_Result.TypeID() == t)
							continue;
						if (checkOnly ? !list.Set(op.m_Result, t) : !Retype(editor, p, t, list))
							return false;
						continue;
					}
					s32	listed = kNoResultType;
					for (u32 i = 0; i < op.OperandCount(); ++i)
					{
						const s32	t = list.Get(op.m_Operands[i]);
						if (t == kNoResultType)
							continue;
						// All retyped operands of an instruction must agree: float2 and float3
						// fail here, and so do float and float3, although those could be promoted.
						if (listed != kNoResultType && listed != t)
							return false;
						listed = t;
					}
					if (listed == kNoResultType)
						continue;
					s32	e = kNoResultType;
					// The return value is dropped on purpose: operands not retyped may still
					// disagree at this point, and Repair settles that. Only the result type
					// matters here.
					InstructionTypeRule(editor, op, externals, listed, e);
					if (e == kNoResultType)
						return false;
					const s32	d = op.m_Result.Valid() ? op.m_Result.TypeID() : s32(BaseType_Void);
					if (checkOnly)
					{
						if (e != d && op.m_Result.Valid() && !list.Set(op.m_Result, e))
							return false;
					}
					else if (e == d)
					{
						// When a float has been widened to float3, its old broadcast to float3 has
						// nothing left to do, so its users read the source directly.
						if (IsBroadcast(op))
							editor.KillInstruction(p, editor.ResolveRegister(op.Operand(0)));
					}
					else if (op.m_Result.Valid() && !Retype(editor, p, e, list))
						return false;
				}
				return true;
			}

			// The value converted to `kind` and broadcast to `lanes`, inserted
			// before `*p` (which moves past the insertions); none on failure.
			CRegID	Fit(CCompilerIRFunctionEditor &editor, u32 *p, CRegID value, s32 kind, u32 lanes)
			{
				CRegID		v = editor.ResolveRegister(value);
				const SCompilerLocation	location(editor.Function()->At(*p).m_Location);
				// The kind is changed before the width, so the converter works on the value's own
				// lanes. An int fitted to float3 becomes float, then float3, and `*p` moves by
				// two.
				if (Kind(v.TypeID()) != Kind(kind))
				{
					v = editor.InsertTypeConverter(*p, location, v, TypeOf(kind, Lanes(v.TypeID())));
					if (!v.Valid())
						return v;
					++*p;
				}
				if (Lanes(v.TypeID()) != lanes)
				{
					// Code 1 in each lane repeats the first component. The array limits `lanes` to
					// 4.
					const u8	broadcast[4] = { 1, 1, 1, 1 };
					v = editor.InsertSwizzle(*p, location, v, TMemoryView<const u8>(broadcast, lanes));
					if (!v.Valid())
						return v;
					++*p;
				}
				return v;
			}

			// Tests each instruction against the type rule and inserts conversions before those
			// that fail. Failing opcodes without a case here stay unchanged.
			bool	Repair(CCompilerIRFunctionEditor &editor)
			{
				CFunction						&fn = *editor.Function();
				const CCompilerIRExternalsDef	&externals = editor.IR()->Externals();
				auto	type = [&](CRegID r) -> s32 { return r.Valid() ? editor.ResolveRegister(r).TypeID() : s32(BaseType_Void); };
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	*op = &fn.At(p);
					if (op->m_Opcode == Opcode_NOP)
						continue;
					// The result type is the target, except for a store, which has no result and
					// takes the type of its external.
					s32	t = op->m_Result.Valid() ? op->m_Result.TypeID() : kNoResultType;
					if (op->m_Opcode == Opcode_StoreToExternal && op->m_ExternalIndex < externals.Count())
						t = externals[op->m_ExternalIndex].m_Type;
					s32	ignored;
					if (InstructionTypeRule(editor, *op, externals, t, ignored))
						continue;
					switch (op->m_Opcode)
					{
					case Opcode_StoreToExternal:
					{
						if (op->m_ExternalIndex >= externals.Count())
							break;
						const CRegID	v = Fit(editor, &p, op->Operand(0), Kind(t), Lanes(t));
						if (!v.Valid())
							return false;
						// The insertions shift the instruction and may move the storage behind it,
						// so the pointer must be fetched again before the operand is written.
						op = &fn.At(p);
						op->m_Operands[0] = v;
						break;
					}
					case Opcode_Reinterpret:
					case Opcode_TypeConverter:
						// Once retyping has given the source the target type already, as with an
						// int to float conversion whose source is now float, the conversion is
						// removed.
						if (type(op->Operand(0)) == op->m_Result.TypeID())
							editor.KillInstruction(p, editor.ResolveRegister(op->Operand(0)));
						break;
					case Opcode_MathOp:
					case Opcode_MathFunc2:
					case Opcode_MathFunc3:
					{
						// Starting from the result type keeps the common type at least as wide as
						// the result, so operands are brought up to it.
						s32	c = op->m_Result.Valid() ? op->m_Result.TypeID() : s32(BaseType_Void);
						for (u32 i = 0; i < op->OperandCount(); ++i)
						{
							if (op->Operand(i).Valid())
								c = PromoteTypes(c, type(op->Operand(i)), true);
						}
						for (u32 i = 0; i < op->OperandCount(); ++i)
						{
							if (!op->Operand(i).Valid() || type(op->Operand(i)) == c)
								continue;
							const CRegID	v = Fit(editor, &p, op->Operand(i), Kind(c), Lanes(c));
							if (!v.Valid())
								return false;
							op = &fn.At(p);
							op->m_Operands[i] = v;
						}
						break;
					}
					case Opcode_Select:
					{
						const s32	a = type(op->Operand(0)), b = type(op->Operand(1)), m = type(op->Operand(2));
						// The mask takes part so that a bool3 mask widens float values to float3;
						// bool is the lowest kind and leaves the scalar kind alone. Two
						// quaternions skip this step, as promotion with the mask would lose their
						// type.
						s32			c = a == BaseType_Quaternion && b == BaseType_Quaternion ? b : PromoteTypes(b, m, false);
						c = PromoteTypes(c, a, true);
						c = PromoteTypes(c, op->m_Result.TypeID(), true);
						for (u32 i = 0; i < 2; ++i)
						{
							if (type(op->Operand(i)) == c)
								continue;
							const CRegID	v = Fit(editor, &p, op->Operand(i), Kind(c), Lanes(c));
							if (!v.Valid())
								return false;
							op = &fn.At(p);
							op->m_Operands[i] = v;
						}
						// Only the width of the mask is adapted, its kind stays: a bool mask over
						// float3 values becomes bool3.
						if (Lanes(m) != Lanes(c))
						{
							const CRegID	v = Fit(editor, &p, op->Operand(2), Kind(m), Lanes(c));
							if (!v.Valid())
								return false;
							op = &fn.At(p);
							op->m_Operands[2] = v;
						}
						break;
					}
					default:
						break;
					}
				}
				return true;
			}
		}

		// Expects the externals to hold their new types already. Check mode tests the propagation
		// alone, so Repair can still fail in a later fix run, and a failed fix run can leave the
		// program partly rewritten.
		bool	RepairStorageTypes(CCompilerIRFunctionEditor &editor, bool checkOnly)
		{
			if (editor.Function() == nullptr || editor.IR() == nullptr)
				return false;
			if (editor.Function()->Count() == 0)
			{
				if (!checkOnly)
					editor.FlattenRegisters();
				return true;
			}
			CRetyped	list;
			if (!list.Init(editor))
				return false;
			bool	ok = Propagate(editor, checkOnly, list);
			// Repair judges operands by their types, so it has to wait until propagation has
			// settled them.
			if (ok && !checkOnly)
				ok = Repair(editor);
			// Check mode made no alias; fix mode leaves every operand final.
			if (!checkOnly)
				editor.FlattenRegisters();
			return ok;
		}
	}
}
