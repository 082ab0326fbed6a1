// The IR builder's register slot pools and node map.
#include "cp_ir_register_slots.h"

#include "kr_mem.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	// Hands out register numbers from several slot pools and remembers which register each node
	// received. Pool 1 mirrors the constants by index, while the higher pools hold varying
	// registers. AcquireSlot only finds or creates a free slot; its callers must set kInUseBit at
	// once, or the next call may return the same slot. A register stores its class as the pool
	// number minus one.
	CCompilerIRRegisterSlots::~CCompilerIRRegisterSlots()
	{
		for (SPool &pool : m_Pools)
		{
			if (pool.m_Slots != nullptr)
				Mem::_RawFree(pool.m_Slots);
			pool = SPool();
		}
	}

	bool	CCompilerIRRegisterSlots::Init()
	{
		return ResizeNodeMap(kInitialMapSize);
	}

	u32		CCompilerIRRegisterSlots::AcquireSlot(u32 poolNumber)
	{
		if (poolNumber == 0 || poolNumber >= kPoolCount)
			return kInvalidIndex;
		SPool	&pool = m_Pools[poolNumber];
		// The scan starts at m_Hint, so a free slot below the hint is not seen until the hint is
		// lowered.
		for (u32 i = pool.m_Hint; i < pool.m_Count; ++i)
		{
			if ((pool.m_Slots[i].m_State & kInUseBit) == 0)
			{
				pool.m_Hint = i;
				return i;
			}
		}
		const u32	n = pool.m_Count;
		// An empty pool gets 9 slots, and a pool of 9 grows to 9 + 5 + 9 = 23. The check below
		// keeps the size in bytes within 32 bits.
		const u64	grown = u64(n) + (u64(n) + 1) / 2 + 9;
		if (grown > 0xFFFFFFFFu / sizeof(SSlot))
		{
			pool.m_Hint = n;
			return kInvalidIndex;
		}
		SSlot	*slots = static_cast<SSlot*>(Mem::_RawRealloc(pool.m_Slots, grown * sizeof(SSlot)));
		if (slots == nullptr)
		{
			pool.m_Hint = n;
			return kInvalidIndex;
		}
		// Reallocated memory is not initialised, and later scans read m_State of these slots.
		for (u64 i = n; i < grown; ++i)
			slots[i] = SSlot();
		pool.m_Slots = slots;
		pool.m_Count = u32(grown);
		pool.m_Hint = n + 1;
		return n;
	}

	bool	CCompilerIRRegisterSlots::ResizeNodeMap(u32 newCount)
	{
		const u32	count = m_Map.Count();
		if (newCount > count)
		{
			if (newCount > m_Map.Capacity())
			{
				const u64	capacity = m_Map.Capacity() == 0 ? u64(newCount) : u64(newCount) + newCount / 2 + 8;
				if (capacity > 0xFFFFFFFFu || !m_Map.Reserve(capacity))
					return false;
			}
			// New entries are the invalid register: no node has one yet.
			return m_Map.Resize(newCount);
		}
		return m_Map.Resize(newCount);
	}

	CRegID	CCompilerIRRegisterSlots::RegisterForNode(const SNode &node, u32 pool)
	{
		// A node that already has a register gets the same one again, whatever pool is asked for.
		if (node.m_Index < m_Map.Count() && m_Map[node.m_Index].Valid())
			return m_Map[node.m_Index];
		if (pool == 0)
		{
			// Pool 0 means "choose from the node": the low four bits of its class byte, raised to
			// 2 so that a node cannot land among the constants.
			pool = node.m_ClassByte & 0x0Fu;
			pool = pool < 2 ? 2 : pool;
		}
		if (pool >= kPoolCount || node.m_Index == kInvalidIndex)
			return CRegID();
		const u32	slot = AcquireSlot(pool);
		if (slot == kInvalidIndex || slot > CRegID::kMaxIndex)
			return CRegID();
		SPool	&p = m_Pools[pool];
		p.m_Slots[slot].m_State = (node.m_UseCount & 0xFFFFu) | kInUseBit;
		p.m_Slots[slot].m_Node = node.m_Node;
		++p.m_InUse;
		if (m_Highest[pool] < slot + 1)
			m_Highest[pool] = slot + 1;
		// The type is stored plus one in six bits, which leaves 0 to mean "no type": type 5 is
		// stored as 6, and a negative type as 0.
		const u64	typeBits = node.m_Type >= 0 ? u64(u32(node.m_Type + 1) & 0x3Fu) << CRegID::kTypeShift : 0;
		if (node.m_Index >= m_Map.Count() && !ResizeNodeMap(node.m_Index + 256))
			return CRegID();
		const CRegID	reg(u64(slot) | (u64(pool - 1) << CRegID::kClassShift) | typeBits);
		m_Map[node.m_Index] = reg;
		return reg;
	}

	// The frequency is clamped to pools 2 to 4, so 0 gives 2 and 7 gives 4. The register belongs
	// to no node and is not entered in the map.
	CRegID	CCompilerIRRegisterSlots::NewTempRegister(u32 frequency, s32 type)
	{
		const u32	pool = frequency < 2 ? 2u : (frequency > 4 ? 4u : frequency);
		const u32	slot = AcquireSlot(pool);
		if (slot == kInvalidIndex || slot > CRegID::kMaxIndex)
			return CRegID();
		SPool	&p = m_Pools[pool];
		p.m_Slots[slot].m_State = kInUseBit;
		p.m_Slots[slot].m_Node = nullptr;
		++p.m_InUse;
		if (m_Highest[pool] < slot + 1)
			m_Highest[pool] = slot + 1;
		return CRegID::Make(slot, pool - 1, type);
	}

	bool	CCompilerIRRegisterSlots::UseConstant(u32 index)
	{
		SPool	&p = m_Pools[1];
		// Slot numbers must equal constant indices, so the pool grows until the index exists.
		// Moving the hint to the end makes AcquireSlot grow instead of returning a free slot;
		// index 20 in an empty pool takes two rounds, 9 and then 23 slots.
		while (p.m_Count <= index)
		{
			// Past every slot: the pool grows.
			p.m_Hint = p.m_Count;
			if (AcquireSlot(1) == kInvalidIndex)
				return false;
			p.m_Hint = 0;
		}
		SSlot	&slot = p.m_Slots[index];
		if ((slot.m_State & kInUseBit) == 0)
		{
			slot.m_State = kInUseBit;
			++p.m_InUse;
		}
		// The use count stops when all bits besides the in-use bit are set, so it cannot carry
		// into that bit.
		if ((slot.m_State & ~kInUseBit) != ~kInUseBit)
			++slot.m_State;
		if (m_Highest[1] < index + 1)
			m_Highest[1] = index + 1;
		return true;
	}

	// Frees the varying registers but keeps the slot memory for reuse. Pool 1 is left out, so
	// constants keep their slots and use counts.
	void	CCompilerIRRegisterSlots::ResetVaryingPools()
	{
		for (u32 pool = 2; pool < kPoolCount; ++pool)
		{
			SPool	&p = m_Pools[pool];
			for (u32 i = 0; i < p.m_Count; ++i)
				p.m_Slots[i] = SSlot();
			p.m_InUse = 0;
			p.m_Hint = 0;
			m_Highest[pool] = 0;
		}
	}
}
