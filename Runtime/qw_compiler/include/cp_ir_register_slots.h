// CCompilerIRRegisterSlots: the IR builder's register table.
//
// Per register class a pool of slots, each with a use count and the node
// that owns it (null for a temporary), and a map from syntax-tree node handle
// to the register already given, so a node keeps one register for its whole
// life and nodes sharing a handle share it. Pools are numbered by meta type
// (class + 1): 1 Constant, 2 Normal, 3 Instance, 4 Stream; pool 0 is unused.
//
// Failures are results: the invalid slot index, false, or the invalid
// register; the record stays consistent.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"

#include "cp_ir_function.h"

namespace Flarewisp
{
	class CCompilerIRRegisterSlots
	{
	public:
		typedef Compiler::IR::CRegID	CRegID;

		static constexpr u32	kPoolCount = 5;
		static constexpr u32	kInUseBit = 0x80000000u;
		static constexpr u32	kInitialMapSize = 1024;

		struct SSlot
		{
			u32			m_State = 0;		// bit 31 in use, bits 0-30 use count
			const void	*m_Node = nullptr;
		};

		struct SPool
		{
			SSlot	*m_Slots = nullptr;
			u32		m_Count = 0;
			u32		m_InUse = 0;
			u32		m_Hint = 0;
		};

		// What the table needs of a node: its handle, its register-class byte
		// (frequency in the low 4 bits), its use count and its value type
		// (-1 without one).
		struct SNode
		{
			u32			m_Index = kInvalidIndex;
			u32			m_ClassByte = 0;
			u32			m_UseCount = 0;
			s32			m_Type = -1;
			const void	*m_Node = nullptr;
		};

		CCompilerIRRegisterSlots() = default;
		~CCompilerIRRegisterSlots();
		CCompilerIRRegisterSlots(const CCompilerIRRegisterSlots &) = delete;
		CCompilerIRRegisterSlots	&operator=(const CCompilerIRRegisterSlots &) = delete;

		// Sizes the node map to 1024 entries.
		bool	Init();

		// The first free slot from the hint on, growing the pool when none is.
		u32		AcquireSlot(u32 pool);
		bool	ResizeNodeMap(u32 newCount);
		// The node's register, made in `pool` (0: from the node's class byte, at
		// least 2) on first use.
		CRegID	RegisterForNode(const SNode &node, u32 pool = 0);
		// The map entry of a handle; invalid when beyond the map.
		CRegID	Lookup(u32 nodeIndex) const { return nodeIndex < m_Map.Count() ? m_Map[nodeIndex] : CRegID(); }
		// A register of no node, in pool max(frequency, 2).
		CRegID	NewTempRegister(u32 frequency, s32 type);
		// One more use of a pool constant, in pool 1 at its index.
		bool	UseConstant(u32 index);
		// Every slot of pools 2 to 4 free and their high-water marks 0.
		void	ResetVaryingPools();

		u32				HighestSlot(u32 pool) const { return pool < kPoolCount ? m_Highest[pool] : 0; }
		const SPool		&Pool(u32 pool) const { return m_Pools[pool < kPoolCount ? pool : 0]; }
		u32				MapCount() const { return m_Map.Count(); }
		u32				MapCapacity() const { return m_Map.Capacity(); }

	private:
		u32				m_Highest[kPoolCount] = {};
		SPool			m_Pools[kPoolCount];
		TArray<CRegID>	m_Map;
	};

	// The IR builder's name for it.
	typedef CCompilerIRRegisterSlots	CCompilerIRRegisterAllocator;
}
