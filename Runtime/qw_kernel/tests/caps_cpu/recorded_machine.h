// A detection platform made of recorded cpuid tables, one per logical
// processor, so any vendor's layout can be decoded on any machine.
#pragma once

#include "kr_caps_cpu.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace QwTest
{
	using Flarewisp::u32;
	using Flarewisp::u64;

	class CRecordedMachine : public Flarewisp::CPU::IDetectionPlatform
	{
	public:
		typedef std::map<std::pair<u32, u32>, Flarewisp::CPU::SCpuidRegs>	CTable;

		std::vector<CTable>	m_Processors;				// indexed by processor number
		std::set<u32>		m_Denied;					// processors the process may not use
		u64					m_Xcr0 = 0xE7;
		bool				m_FpWins = true, m_IntWins = true, m_GatherWins = true;
		u32					m_BenchCalls = 0;
		u32					m_Current = 0;
		std::vector<u32>	m_Pinned;					// every pin request that succeeded
		bool				m_Saved = false;
		bool				m_Restored = false;

		Flarewisp::CPU::SCpuidRegs	Cpuid(u32 leaf, u32 subleaf) override
		{
			const CTable	&t = m_Processors[m_Current];
			auto	it = t.find({ leaf, subleaf });
			if (it == t.end())
				it = t.find({ leaf, 0 });
			// Leaves with subleaves (4, 7, 0xB) answer zeros past their recorded ones.
			if (it == t.end() || (subleaf != 0 && (leaf == 0xB || leaf == 4) && t.find({ leaf, subleaf }) == t.end()))
				return Flarewisp::CPU::SCpuidRegs{};
			return it->second;
		}
		u64		Xgetbv0() override { return m_Xcr0; }
		u32		ConfiguredProcessorCount() override { return u32(m_Processors.size()); }
		bool	AllowedProcessors(u32 count, Flarewisp::CGenericAffinityMask &outMask) override
		{
			outMask.Clear();
			for (u32 i = 0; i < count && i < m_Processors.size(); ++i)
				if (m_Denied.count(i) == 0)
					outMask.AddProcessor(i);
			return true;
		}
		bool	SaveThreadAffinity() override { m_Saved = true; return true; }
		void	RestoreThreadAffinity() override { m_Restored = true; }
		bool	PinThreadToProcessor(u32 processor) override
		{
			if (processor >= m_Processors.size() || m_Denied.count(processor) != 0)
				return false;
			m_Current = processor;
			m_Pinned.push_back(processor);
			return true;
		}
		float	MeasureTSCFrequency() override { return 3.0e9f; }
		bool	BenchFpALU(u64) override { ++m_BenchCalls; return m_FpWins; }
		bool	BenchIntALU(u64) override { ++m_BenchCalls; return m_IntWins; }
		bool	BenchGather(u64) override { ++m_BenchCalls; return m_GatherWins; }
	};

	// Leaf 0 vendor registers from the 12-character vendor text.
	inline Flarewisp::CPU::SCpuidRegs	VendorLeaf(u32 maxLeaf, const char *vendor)
	{
		Flarewisp::CPU::SCpuidRegs	r = { maxLeaf, 0, 0, 0 };
		std::memcpy(&r.m_EBX, vendor + 0, 4);
		std::memcpy(&r.m_EDX, vendor + 4, 4);
		std::memcpy(&r.m_ECX, vendor + 8, 4);
		return r;
	}

	// Brand-string leaves 0x80000002..4 from a text (padded with zeros to 48 bytes).
	inline void	SetBrand(CRecordedMachine::CTable &t, const char *brand)
	{
		char	bytes[48] = {};
		std::strncpy(bytes, brand, 47);
		for (u32 i = 0; i < 3; ++i)
		{
			Flarewisp::CPU::SCpuidRegs	r;
			std::memcpy(&r, bytes + 16 * i, 16);
			t[{ 0x80000002u + i, 0 }] = r;
		}
	}
}
