#include "cp_ir_module.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// Constants are matched on their first four lanes.
		inline bool	SameKey(const SCompilerIRConstant &a, const SCompilerIRConstant &b)
		{
			return a.m_Lanes[0] == b.m_Lanes[0] && a.m_Lanes[1] == b.m_Lanes[1] &&
				   a.m_Lanes[2] == b.m_Lanes[2] && a.m_Lanes[3] == b.m_Lanes[3];
		}

		// Mixes all 128 key bits: constants of one script differ in few of them.
		inline u32	HashKey(const SCompilerIRConstant &e)
		{
			const u64	a = u64(e.m_Lanes[0]) | (u64(e.m_Lanes[1]) << 32);
			const u64	b = u64(e.m_Lanes[2]) | (u64(e.m_Lanes[3]) << 32);
			u64			h = a ^ ((b * 0x9E3779B97F4A7C15ull) >> 7 | (b * 0x9E3779B97F4A7C15ull) << 57);
			h ^= h >> 33;
			h *= 0xFF51AFD7ED558CCDull;
			h ^= h >> 33;
			h *= 0xC4CEB9FE1A85EC53ull;
			h ^= h >> 33;
			return u32(h);
		}

		u32		Scan(const SCompilerIRConstant *pool, u32 count, const SCompilerIRConstant &entry)
		{
			for (u32 i = 0; i < count; ++i)
			{
				if (SameKey(pool[i], entry))
					return i;
			}
			return kInvalidIndex;
		}
	}

	CCompilerIRConstantIndex::~CCompilerIRConstantIndex()
	{
		Mem::_RawFree(m_Slots);
	}

	bool	CCompilerIRConstantIndex::_Rebuild(u32 count)
	{
		// At most half full once every entry is in.
		u64	slots = 64;
		while (slots < u64(count) * 2)
			slots *= 2;
		Mem::_RawFree(m_Slots);
		m_Slots = nullptr;
		m_Mask = 0;
		m_Used = 0;
		m_Indexed = 0;
		m_Stale = false;
		if (slots > 0x80000000ull)
			return false;
		m_Slots = static_cast<u32*>(Mem::_RawAlloc(slots * sizeof(u32)));
		if (m_Slots == nullptr)
			return false;
		__builtin_memset(m_Slots, 0xFF, slots * sizeof(u32));
		m_Mask = u32(slots - 1);
		return true;
	}

	void	CCompilerIRConstantIndex::_CatchUp(const SCompilerIRConstant *pool, u32 count)
	{
		if (m_Stale && m_Mask != 0)
		{
			__builtin_memset(m_Slots, 0xFF, (u64(m_Mask) + 1) * sizeof(u32));
			m_Used = 0;
			m_Indexed = 0;
		}
		m_Stale = false;
		if (m_Mask == 0 || (u64(m_Used) + (count - m_Indexed)) * 2 > u64(m_Mask) + 1)
		{
			if (!_Rebuild(count))
				return;
		}
		// In pool order, so that a key keeps the index of its first entry.
		for (u32 i = m_Indexed; i < count; ++i)
		{
			u32	s = HashKey(pool[i]) & m_Mask;
			while (m_Slots[s] != kInvalidIndex && !SameKey(pool[m_Slots[s]], pool[i]))
				s = (s + 1) & m_Mask;
			if (m_Slots[s] == kInvalidIndex)
			{
				m_Slots[s] = i;
				++m_Used;
			}
		}
		m_Indexed = count;
	}

	u32		CCompilerIRConstantIndex::Find(const SCompilerIRConstant *pool, u32 count, const SCompilerIRConstant &entry)
	{
		// A pool shorter than what was seen has been rewritten.
		if (count < m_Indexed)
			Reset();
		if (count < kScanBelow)
			return Scan(pool, count, entry);
		if (m_Stale || m_Indexed < count)
			_CatchUp(pool, count);
		if (m_Mask == 0)
			return Scan(pool, count, entry);
		u32	s = HashKey(entry) & m_Mask;
		while (m_Slots[s] != kInvalidIndex)
		{
			if (SameKey(pool[m_Slots[s]], entry))
				return m_Slots[s];
			s = (s + 1) & m_Mask;
		}
		return kInvalidIndex;
	}
}
