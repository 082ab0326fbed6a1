/*
 * Holds one function's instructions as a list that can be edited cheaply in the middle.
 * Instructions live in slots on fixed-size pages and keep their address, while an order table of
 * slot numbers gives their sequence and keeps its unused entries together as a movable gap.
 * Inserting takes a slot from the free stack, fills it, moves the gap to the position and writes
 * the slot number there. Order() moves the gap too, although it is const. The small functions at
 * the top turn opcodes, meta types and swizzle codes into text.
 */
#include "cp_ir_function.h"

#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			namespace
			{
				// Entry i names opcode Opcode_First + i, so the strings must follow the order of
				// the opcode values. An opcode left without a string at the end would have a null
				// pointer here, and OpcodeMnemonic would return it.
				const char	*const kMnemonics[Opcode_Count] =
				{
					"NOP", "LD", "ST", "DCTZ", "DUPS", "SCMP", "DUDV", "INTG", "DOPT", "DBG", "AS",
					"CVT", "VCT", "SWZ", "VPERM", "MOP", "MFN1", "MFN2", "MFN3", "SEL", "CALL",
				};
				const char	*const kMetaTypeNames[MetaType_Count] = { "Transparent", "Constant", "Normal", "Instance", "Stream" };
				// Entry 0 is also the answer for values out of range, here and in the report tags.
				const char	*const kPrefixes[MetaType_Count] = { "_T_ERROR_", "cr", "vr", "ir", "sr" };
				const char	*const kReportTags[MetaType_Count] = { "[_]", "[C]", "[n]", "[I]", "[S]" };
			}

			const char	*OpcodeMnemonic(u32 opcode)
			{
				return IsOpcode(opcode) ? kMnemonics[opcode - Opcode_First] : "???";
			}

			const char	*MetaTypeName(u32 metaType) { return metaType < MetaType_Count ? kMetaTypeNames[metaType] : ""; }
			const char	*RegClassPrefix(u32 metaType) { return metaType < MetaType_Count ? kPrefixes[metaType] : kPrefixes[0]; }
			const char	*MetaTypeReportTag(u32 metaType) { return metaType < MetaType_Count ? kReportTags[metaType] : kReportTags[0]; }

			CString	RegisterName(CRegID reg)
			{
				// A register with meta type 2 and index 12 gives "vr12".
				return CString::Format("%s%u", RegClassPrefix(reg.MetaType()), reg.Index());
			}

			char	SwizzleComponentChar(u32 laneCode)
			{
				// Codes 1 to 4 pick a component and 5 and 6 stand for the literals 0 and 1, so
				// code 3 gives 'z' and code 7 falls back to '?'.
				static const char	kChars[7] = { '?', 'x', 'y', 'z', 'w', '0', '1' };
				return laneCode < 7 ? kChars[laneCode] : '?';
			}

			//------------------------------------------------------------------------
			// Instructions

			void	SOp_Generic::Reset()
			{
				// Opcode_Free marks a slot as unused: Clone skips such slots and puts them on the
				// free stack of the copy.
				m_Opcode = Opcode_Free;
				m_Location.m_Position = SCompilerLocation::kNodeFormBit;
				m_Location.m_LineWord = 0;
				m_Location.m_Origins.Clean();
				for (u32 &w : m_Location.m_Trailing)
					w = 0;
				m_Result = CRegID();
				m_Aux = 0;
				m_Operands.Clean();
				m_NameWord = 0;
				m_ExternalIndex = kInvalidIndex;
				m_SubOp = kInvalidIndex;
				m_Dependency = CRegID();
				m_LaneCount = 0;
				for (u8 &l : m_Lanes)
					l = 0;
				m_Streamed = 0;
			}

			bool	SOp_Generic::CopyFrom(const SOp_Generic &other)
			{
				// Copying onto itself stops here, since a failed copy below would reset the source
				// as well.
				if (this == &other)
					return true;
				// The two copies that can fail come first. If either does, the whole instruction
				// is reset, so a half-copied one is not left behind.
				if (!m_Operands.CopyFrom(other.m_Operands) || !m_Location.CopyFrom(other.m_Location))
				{
					Reset();
					return false;
				}
				m_Opcode = other.m_Opcode;
				m_Result = other.m_Result;
				m_Aux = other.m_Aux;
				m_NameWord = other.m_NameWord;
				m_ExternalIndex = other.m_ExternalIndex;
				m_SubOp = other.m_SubOp;
				m_Dependency = other.m_Dependency;
				m_LaneCount = other.m_LaneCount;
				for (u32 i = 0; i < 4; ++i)
					m_Lanes[i] = other.m_Lanes[i];
				m_Streamed = other.m_Streamed;
				return true;
			}

			// Compares what the instructions do, not which registers they touch: of the result
			// only the type counts, and of the operands only their number. A caller that cares
			// about the operands has to compare them itself.
			bool	SOp_Generic::SameShape(const SOp_Generic &other) const
			{
				if (m_LaneCount != other.m_LaneCount)
					return false;
				for (u32 i = 0; i < m_LaneCount && i < 4; ++i)
				{
					if (m_Lanes[i] != other.m_Lanes[i])
						return false;
				}
				return m_Opcode == other.m_Opcode &&
					   m_Result.TypeID() == other.m_Result.TypeID() &&
					   m_ExternalIndex == other.m_ExternalIndex &&
					   m_SubOp == other.m_SubOp &&
					   m_Operands.Count() == other.m_Operands.Count();
			}

			//------------------------------------------------------------------------
			// Function

			PFunction	CFunction::Create()
			{
				return PFunction(Mem::New<CFunction>());
			}

			// Pages are raw memory with every slot built in place, free ones included, so each
			// slot is destroyed by hand before its page is freed.
			CFunction::~CFunction()
			{
				for (u32 p = 0; p < m_PageCount; ++p)
				{
					SOp_Generic	*page = m_Pages[p];
					for (u32 i = 0; i < kPageSize; ++i)
						page[i].~SOp_Generic();
					Mem::_RawFree(page);
				}
				Mem::_RawFree(m_Pages);
				Mem::_RawFree(m_PreviousPages);
			}

			// Drops the arguments as well, so AddArgument has to come after this call.
			void	CFunction::SetSignature(CStringId name, u32 flags)
			{
				m_Name = name;
				m_Flags = flags;
				m_Arguments.Clear();
			}

			// The pointer leads into the argument array, which the next AddArgument may move. Null
			// means that the argument was not added.
			CFunction::SArgument	*CFunction::AddArgument(s32 type, CRegID reg)
			{
				const u32	i = m_Arguments.PushBack(SArgument{ reg, type });
				return i != kInvalidIndex ? &m_Arguments[i] : nullptr;
			}

			// Takes a slot from the free stack, or adds a page and returns its first slot. With P
			// slots per page, page 2 covers the slots 2P to 3P - 1.
			u32		CFunction::_AllocSlot()
			{
				if (!m_FreeSlots.Empty())
				{
					++m_LiveCount;
					return m_FreeSlots.PopBackAndGet();
				}
				// Keeps the end of the new page, (m_PageCount + 1) << kPageShift, within 32 bits.
				if (m_PageCount > (0xFFFFFFFFu >> kPageShift) - 1)
					return kInvalidIndex;
				// Everything that can fail first, so that a failure changes nothing.
				// The free stack gets room for every slot, so freeing never allocates.
				if (!m_FreeSlots.Reserve(u64(m_PageCount + 1) << kPageShift))
					return kInvalidIndex;
				SOp_Generic	**table = m_Pages;
				if (m_PageCount == m_PageCapacity)
				{
					table = static_cast<SOp_Generic**>(Mem::_RawAlloc(u64(m_PageCapacity + kPageSize) * sizeof(SOp_Generic*)));
					if (table == nullptr)
						return kInvalidIndex;
				}
				SOp_Generic	*page = static_cast<SOp_Generic*>(Mem::_RawAlloc(u64(kPageSize) * sizeof(SOp_Generic), alignof(SOp_Generic) < 8 ? 8 : alignof(SOp_Generic)));
				if (page == nullptr)
				{
					if (table != m_Pages)
						Mem::_RawFree(table);
					return kInvalidIndex;
				}
				// The larger table takes over only now that the page exists too. The pages
				// themselves stay where they are, so references to instructions survive the
				// growth.
				if (table != m_Pages)
				{
					for (u32 p = 0; p < m_PageCount; ++p)
						table[p] = m_Pages[p];
					// Readers of the table before this growth stay valid until the next one.
					Mem::_RawFree(m_PreviousPages);
					m_PreviousPages = m_Pages;
					m_Pages = table;
					m_PageCapacity += kPageSize;
				}
				for (u32 i = 0; i < kPageSize; ++i)
					new (page + i) SOp_Generic();
				const u32	base = m_PageCount << kPageShift;
				m_Pages[m_PageCount++] = page;
				// Pushed from the top down, so that later pops hand out base + 1, base + 2 and so
				// on.
				for (u32 i = kPageSize - 1; i >= 1; --i)
					m_FreeSlots.PushBack(base + i);
				++m_LiveCount;
				return base;
			}

			void	CFunction::_FreeSlot(u32 slot)
			{
				_Slot(slot).Reset();
				// Room for every slot of every page was reserved when the page was made.
				m_FreeSlots.PushBack(slot);
				--m_LiveCount;
			}

			u32		CFunction::AppendInstruction(u32 opcode, const SCompilerLocation &location)
			{
				return InsertInstruction(Count(), opcode, location);
			}

			// Makes the gap start at the given position by shifting only the entries between its
			// old and new start. With entries a b c d, a gap of 2 at the end and position 1, the
			// entries b c d move up by two and the gap follows a.
			void	CFunction::_MoveGap(u32 position) const
			{
				if (m_GapSize == 0 || position == m_GapStart)
				{
					m_GapStart = position;
					return;
				}
				u32	*order = m_Order.Data();
				if (position < m_GapStart)
					Mem::CopyOverlapped(order + position + m_GapSize, order + position, u64(m_GapStart - position) * sizeof(u32));
				else
					Mem::CopyOverlapped(order + m_GapStart, order + m_GapStart + m_GapSize, u64(position - m_GapStart) * sizeof(u32));
				m_GapStart = position;
			}

			// With the gap at the end the entries lie in one piece. The view holds until the order
			// changes again.
			TMemoryView<const u32>	CFunction::Order() const
			{
				_MoveGap(Count());
				return TMemoryView<const u32>(m_Order.Data(), Count());
			}

			u32		CFunction::InsertInstruction(u32 position, u32 opcode, const SCompilerLocation &location)
			{
				const u32	n = Count();
				if (position > n)
					return kInvalidIndex;
				if (m_GapSize == 0)
				{
					// A new gap at the end, as large as the table's usual growth.
					const u64	grown = u64(n) + 1 + (n + 1) / 2 + 8;
					// For n = 10 this is 10 + 1 + 5 + 8 = 24 entries, so a gap of 14.
					if (grown > 0xFFFFFFFFu || !m_Order.Resize(grown))
						return kInvalidIndex;
					m_GapStart = n;
					m_GapSize = u32(grown - n);
				}
				const u32	slot = _AllocSlot();
				if (slot == kInvalidIndex)
					return kInvalidIndex;
				SOp_Generic	&op = _Slot(slot);
				op.m_Opcode = opcode;
				// If the location cannot be copied the slot goes back. No entry has been written
				// yet, so the sequence is as it was before.
				if (!op.m_Location.CopyFrom(location))
				{
					_FreeSlot(slot);
					return kInvalidIndex;
				}
				_MoveGap(position);
				m_Order[m_GapStart++] = slot;
				--m_GapSize;
				return position;
			}

			// Only the order table shrinks: the slots of dropped entries keep their contents and
			// are not put on the free stack.
			void	CFunction::RemoveOpcodeFromOrder(u32 opcode)
			{
				// Compacts over the positions; an entry is written at or before the
				// one it is read from, so nothing is overwritten unread.
				u32			*order = m_Order.Data();
				const u32	n = Count();
				u32			kept = 0;
				for (u32 i = 0; i < n; ++i)
				{
					const u32	slot = order[_Entry(i)];
					if (_Slot(slot).m_Opcode != opcode)
						order[kept++] = slot;
				}
				while (m_Order.Count() > kept)
					m_Order.PopBack();
				m_GapStart = kept;
				m_GapSize = 0;
			}

			// Slot numbers are the same in the copy, which is why the order table and its gap can
			// be copied as they stand. The caller gets a complete copy or null.
			PFunction	CFunction::Clone() const
			{
				PFunction	copy = Create();
				if (copy == nullptr)
					return nullptr;
				CFunction	&dst = *copy;
				dst.m_Name = m_Name;
				dst.m_Flags = m_Flags;
				if (!dst.m_Arguments.Copy(m_Arguments) || !dst.m_Order.Copy(m_Order))
					return nullptr;
				dst.m_GapStart = m_GapStart;
				dst.m_GapSize = m_GapSize;
				for (u32 i = 0; i < MetaType_Count; ++i)
					dst.m_RegisterCounts[i] = m_RegisterCounts[i];
				// Same pages, same slots: allocate every page, then copy the live ones.
				while (dst.m_PageCount < m_PageCount)
				{
					// A page is added only when the free stack is empty, so this keeps taking
					// slots until the page count matches. None of them is really in use; the free
					// stack and the live count are rebuilt below.
					if (dst._AllocSlot() == kInvalidIndex)
						return nullptr;
				}
				dst.m_FreeSlots.Clear();
				dst.m_LiveCount = 0;
				if (!dst.m_FreeSlots.Reserve(u64(m_PageCount) << kPageShift))
					return nullptr;
				for (u32 p = 0; p < m_PageCount; ++p)
				{
					for (u32 i = 0; i < kPageSize; ++i)
					{
						const u32			slot = (p << kPageShift) | i;
						const SOp_Generic	&src = _Slot(slot);
						if (src.m_Opcode == Opcode_Free)
							continue;
						if (!dst._Slot(slot).CopyFrom(src))
							return nullptr;
						++dst.m_LiveCount;
					}
				}
				// Free slots, highest first, so later pops give increasing numbers.
				for (u32 slot = m_PageCount << kPageShift; slot-- > 0; )
				{
					if (dst._Slot(slot).m_Opcode == Opcode_Free)
						dst.m_FreeSlots.PushBack(slot);
				}
				return copy;
			}

			// Keeps the pages for reuse. Slots are stacked from the highest down, so the next
			// instruction gets slot 0.
			void	CFunction::Clear()
			{
				m_Order.Clear();
				m_GapStart = 0;
				m_GapSize = 0;
				m_FreeSlots.Clear();
				for (u32 slot = m_PageCount << kPageShift; slot-- > 0; )
				{
					_Slot(slot).Reset();
					m_FreeSlots.PushBack(slot);
				}
				m_LiveCount = 0;
				for (u32 &c : m_RegisterCounts)
					c = 0;
				m_Name = CStringId();
				m_Flags = 0;
				m_Arguments.Clear();
			}

			// Arguments and order count by capacity, pages in full with one table pointer each.
			// The free stack is not part of the sum.
			u64		CFunction::MemoryFootprint() const
			{
				return sizeof(CFunction) +
					   u64(m_Arguments.Capacity()) * sizeof(SArgument) +
					   u64(m_Order.Capacity()) * 4 +
					   u64(m_PageCount) * (kPageSize * sizeof(SOp_Generic) + sizeof(SOp_Generic*));
			}
		}
	}
}
