// The compiler's intermediate representation: register ids, opcodes, the
// instruction record and the IR function.
//
// A Compiler::IR::CFunction is an ordered list of instructions over virtual
// registers. Instructions live in fixed pages of 512 slots, so an instruction
// never moves once allocated; the execution order is a separate table of u32
// slot numbers, and every other part of the compiler names an instruction by
// its position in that table. Reordering, insertion and removal touch only the
// order table; a removed instruction stays in its slot as Opcode_NOP until the
// order table drops it.
//
// The order table keeps a gap of free entries where the last insertion went:
// the stages insert as they walk forward, so an insertion moves only the
// entries between the previous insertion and this one, not the whole tail.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

#include "cp_message_stream.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			// Register classes: how often a value changes. Class + 1 is the meta
			// type (0 Transparent = no register, 1 Constant, 2 Normal, 3 Instance,
			// 4 Stream), which also classifies external variables.
			enum ERegClass : u32
			{
				RegClass_Constant = 0,	// index into the module's constant pool
				RegClass_Normal = 1,	// one value for the whole run
				RegClass_Instance = 2,	// one value per effect instance
				RegClass_Stream = 3,	// one value per stream element
			};

			enum EMetaType : u32
			{
				MetaType_Transparent = 0,
				MetaType_Constant = 1,
				MetaType_Normal = 2,
				MetaType_Instance = 3,
				MetaType_Stream = 4,
				MetaType_Count = 5,
			};

			const char	*MetaTypeName(u32 metaType);		// "Transparent" ... "Stream", "" outside
			const char	*RegClassPrefix(u32 metaType);		// "_T_ERROR_", "cr", "vr", "ir", "sr"
			const char	*MetaTypeReportTag(u32 metaType);	// "[_]", "[C]", "[n]", "[I]", "[S]"

			// A register id: bits 0-20 index, 21-22 class, 23 undefined-value mark,
			// 24-29 type id + 1, the rest zero. All 64 bits set: no register. In
			// bytecode it is its low 32 bits, 0xFFFFFFFF for none.
			class CRegID
			{
			public:
				static constexpr u64	kInvalid = ~u64(0);
				static constexpr u32	kIndexMask = 0x1FFFFFu;
				static constexpr u32	kMaxIndex = kIndexMask;
				static constexpr u32	kClassShift = 21;
				static constexpr u32	kUndefinedBit = 1u << 23;
				static constexpr u32	kTypeShift = 24;

				constexpr CRegID() = default;
				constexpr explicit CRegID(u64 value) : m_Value(value) {}

				static constexpr CRegID	Invalid() { return CRegID(); }
				static constexpr CRegID	Make(u32 index, u32 regClass, s32 typeId, bool undefined = false)
				{
					return CRegID(u64((index & kIndexMask) | ((regClass & 3u) << kClassShift) | (undefined ? kUndefinedBit : 0u) |
									  ((u32(typeId + 1) & 0x3Fu) << kTypeShift)));
				}
				// A bytecode register word back to an id.
				static constexpr CRegID	FromWord(u32 word) { return word == 0xFFFFFFFFu ? CRegID() : CRegID(u64(word)); }

				constexpr u64	Value() const { return m_Value; }
				constexpr u32	Word() const { return Valid() ? u32(m_Value) : 0xFFFFFFFFu; }
				constexpr bool	Valid() const { return m_Value != kInvalid; }
				constexpr u32	Index() const { return u32(m_Value) & kIndexMask; }
				constexpr u32	Class() const { return (u32(m_Value) >> kClassShift) & 3u; }
				// Class + 1, 0 (Transparent) for no register.
				constexpr u32	MetaType() const { return Valid() ? Class() + 1 : 0u; }
				constexpr bool	IsUndefined() const { return Valid() && (u32(m_Value) & kUndefinedBit) != 0; }
				constexpr u32	TypeBits() const { return (u32(m_Value) >> kTypeShift) & 0x3Fu; }
				// The value type; "void" for no register.
				constexpr s32	TypeID() const { return Valid() ? s32(TypeBits()) - 1 : s32(BaseType_Void); }
				constexpr bool	IsConstant() const { return Valid() && Class() == RegClass_Constant; }

				constexpr bool	operator==(const CRegID &o) const { return m_Value == o.m_Value; }
				constexpr bool	operator!=(const CRegID &o) const { return m_Value != o.m_Value; }

			private:
				u64		m_Value = kInvalid;
			};
			static_assert(sizeof(CRegID) == 8);

			// Register name: class prefix and decimal index ("vr12"); no register
			// prints as "_T_ERROR_2097151".
			CString		RegisterName(CRegID reg);

			enum EOpcode : u32
			{
				Opcode_NOP = 66,
				Opcode_LoadExternal = 67,
				Opcode_StoreToExternal = 68,
				Opcode_DiscretizationPoint = 69,	// intermediate
				Opcode_DuplicateAtSpawn = 70,		// intermediate
				Opcode_StaticTest = 71,				// intermediate
				Opcode_PartialDerivative = 72,		// intermediate
				Opcode_Integrate = 73,				// intermediate
				Opcode_DisableOpts = 74,
				Opcode_Debug = 75,
				Opcode_Reinterpret = 76,
				Opcode_TypeConverter = 77,
				Opcode_VectorConstructor = 78,
				Opcode_VectorSwizzler = 79,
				Opcode_VectorPermute = 80,
				Opcode_MathOp = 81,
				Opcode_MathFunc1 = 82,
				Opcode_MathFunc2 = 83,
				Opcode_MathFunc3 = 84,
				Opcode_Select = 85,
				Opcode_FunctionCall = 86,
				Opcode_Free = 87,					// free slot, never in an order table or bytecode

				Opcode_First = Opcode_NOP,
				Opcode_Last = Opcode_FunctionCall,
				Opcode_Count = Opcode_Last - Opcode_First + 1,
			};

			inline bool	IsOpcode(u32 opcode) { return opcode - Opcode_First <= Opcode_Last - Opcode_First; }
			inline bool	IsIntermediateOpcode(u32 opcode) { return opcode >= Opcode_DiscretizationPoint && opcode <= Opcode_Integrate; }
			// "NOP", "LD", ... "CALL"; "???" outside 66..86.
			const char	*OpcodeMnemonic(u32 opcode);

			// Sub-operation of the intermediate opcodes: two byte codes and a flag.
			inline u32	PackIntermediateSubOp(u32 first, u32 second, bool flag) { return (first & 0xFFu) | ((second & 0xFFu) << 8) | (flag ? 1u << 24 : 0u); }
			inline u32	IntermediateFirstCode(u32 subOp) { return subOp & 0xFFu; }
			inline u32	IntermediateSecondCode(u32 subOp) { return (subOp >> 8) & 0xFFu; }
			inline bool	IntermediateFlag(u32 subOp) { return ((subOp >> 24) & 1u) != 0; }

			// Swizzle lane codes: 1 to 4 pick x, y, z, w; 5 and 6 give 0 and 1.
			char	SwizzleComponentChar(u32 laneCode);

			// One instruction.
			struct SOp_Generic
			{
				static constexpr u32	kInlineOperands = 6;

				// Word fields first, then the 8-byte aligned ones: no padding holes, as
				// every page holds 512 of these.
				u32							m_Opcode = Opcode_Free;
				u32							m_Aux = 0;				// the builder's word
				u32							m_NameWord = 0;			// calls: interned name of the callee
				u32							m_ExternalIndex = kInvalidIndex;
				u32							m_SubOp = kInvalidIndex;
				u8							m_LaneCount = 0;		// swizzles: 0 to 4
				u8							m_Lanes[4] = {};
				u8							m_Streamed = 0;			// calls: result is per instance or per element
				SCompilerLocation			m_Location;
				CRegID						m_Result;
				CRegID						m_Dependency;
				TSmallArray<CRegID, 6>		m_Operands;

				SOp_Generic() = default;
				SOp_Generic(const SOp_Generic &) = delete;
				SOp_Generic	&operator=(const SOp_Generic &) = delete;
				SOp_Generic(SOp_Generic &&) = default;
				SOp_Generic	&operator=(SOp_Generic &&) = default;

				// Back to the free template (heap parts released).
				void	Reset();
				// Deep copy; false when an operand list or origin list cannot be
				// allocated (this instruction is then left reset).
				bool	CopyFrom(const SOp_Generic &other);

				u32		OperandCount() const { return m_Operands.Count(); }
				CRegID	Operand(u32 i) const { return i < m_Operands.Count() ? m_Operands[i] : CRegID(); }
				bool	AppendOperand(CRegID reg) { return m_Operands.PushBack(reg) != kInvalidIndex; }

				// Same lanes, opcode, result type, external index, sub-operation and
				// operand count (operands themselves are not compared).
				bool	SameShape(const SOp_Generic &other) const;
			};
			static_assert(sizeof(SOp_Generic) <= 168, "instruction pages hold 512 of these");

			// Appends to an instruction's operand list; false when it cannot grow.
			inline bool	AppendGenericOperand(CRegID reg, SOp_Generic &op) { return op.AppendOperand(reg); }

			class CFunction;
			typedef TRefPtr<CFunction>	PFunction;

			class CFunction : public CRefCountedObject
			{
			public:
				static constexpr u32	kPageShift = 9;
				static constexpr u32	kPageSize = 1u << kPageShift;	// 512 slots

				struct SArgument
				{
					CRegID		m_Register;
					s32			m_Type;
				};

				CFunction() = default;
				~CFunction() override;

				static PFunction	Create();	// null when out of memory

				CStringId	Name() const { return m_Name; }
				u32			Flags() const { return m_Flags; }
				void		SetSignature(CStringId name, u32 flags);
				// Null (nothing appended) when out of memory.
				SArgument	*AddArgument(s32 type, CRegID reg);
				TMemoryView<const SArgument>	Arguments() const { return m_Arguments.View(); }

				// Number of instructions in the order table.
				u32			Count() const { return m_Order.Count() - m_GapSize; }
				u32			LiveCount() const { return m_LiveCount; }
				u32			PageCount() const { return m_PageCount; }
				u32			SlotAt(u32 position) const { return m_Order[_Entry(position)]; }
				// The order table as one run of slot numbers (closes the gap).
				TMemoryView<const u32>	Order() const;

				SOp_Generic			&At(u32 position) { return _Slot(SlotAt(position)); }
				const SOp_Generic	&At(u32 position) const { return _Slot(SlotAt(position)); }
				SOp_Generic			&AtSlot(u32 slot) { return _Slot(slot); }
				const SOp_Generic	&AtSlot(u32 slot) const { return _Slot(slot); }

				// New instruction (free template with opcode and location) at the end,
				// or before `position` (0 to Count()); its position, or kInvalidIndex.
				u32			AppendInstruction(u32 opcode, const SCompilerLocation &location);
				u32			InsertInstruction(u32 position, u32 opcode, const SCompilerLocation &location);

				// Drops from the order table every position holding `opcode` (used
				// with Opcode_NOP); slots stay allocated.
				void		RemoveOpcodeFromOrder(u32 opcode);

				// Deep copy; every live instruction keeps its slot. Null when out of memory.
				PFunction	Clone() const;
				// Every live slot back to the free stack, order table, counts, name,
				// flags and arguments emptied.
				void		Clear();

				u32			*RegisterCounts() { return m_RegisterCounts; }
				const u32	*RegisterCounts() const { return m_RegisterCounts; }

				u64			MemoryFootprint() const;

			private:
				SOp_Generic	&_Slot(u32 slot) const { return m_Pages[slot >> kPageShift][slot & (kPageSize - 1)]; }
				// Index in m_Order of a position: past the gap for the positions at
				// or after its start.
				u32			_Entry(u32 position) const { return position < m_GapStart ? position : position + m_GapSize; }
				// Moves the gap to start at `position` (0 to Count()).
				void		_MoveGap(u32 position) const;
				u32			_AllocSlot();	// kInvalidIndex when out of memory
				void		_FreeSlot(u32 slot);

				CStringId				m_Name;
				u32						m_Flags = 0;
				TArray<SArgument>		m_Arguments;
				SOp_Generic				**m_Pages = nullptr;
				u32						m_PageCount = 0;
				u32						m_PageCapacity = 0;
				SOp_Generic				**m_PreviousPages = nullptr;
				u32						m_LiveCount = 0;
				TArray<u32>				m_FreeSlots;
				// Slot numbers in execution order, with m_GapSize unused entries
				// from m_GapStart on. Moving the gap changes no position, hence
				// mutable.
				mutable TArray<u32>		m_Order;
				mutable u32				m_GapStart = 0;
				u32						m_GapSize = 0;
				u32						m_RegisterCounts[MetaType_Count] = {};
			};
		}
	}
}
