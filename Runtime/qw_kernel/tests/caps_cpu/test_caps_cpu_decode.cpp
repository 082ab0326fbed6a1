// Detection over recorded cpuid tables.
#include "qw_test_env.h"
#include "recorded_machine.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::CPU;
using QwTest::CRecordedMachine;

namespace
{
	// Valid for bits 0 to 31 only; a larger shift of a 32-bit value is undefined. Used at compile
	// time and for the register masks below.
	constexpr u32	B(u32 bit) { return 1u << bit; }

	u64		Features(std::initializer_list<u32> bits)
	{
		// 64 bits wide because feature indices go past 31. Bits are ORed in, so order and repeats
		// do not matter.
		u64	f = 0;
		for (u32 b : bits)
			f |= FeatureBit(b);
		return f;
	}

	// Bit 21 (x2APIC) is left out on purpose: only IntelMachine adds it, so the AMD tables do not
	// report it. Bit 27 says the operating system turned on XSAVE; the wide-state test clears it.
	const u32	kLeaf1EcxCommon = B(0) | B(1) | B(9) | B(12) | B(13) | B(19) | B(20) | B(22) | B(23) | B(25) | B(26) | B(27) | B(28) | B(29) | B(30);
	// Tests clear bits of this set to take a capability away: bit 4 is the timestamp counter, bit
	// 28 multi-threading.
	const u32	kLeaf1EdxCommon = B(4) | B(5) | B(8) | B(9) | B(22) | B(23) | B(24) | B(25) | B(26) | B(28);
	const u32	kLeaf7EbxAvx2 = B(3) | B(5) | B(8);
	// Kept apart from the AVX2 bits so that the default machine has no AVX-512; a test that wants
	// it passes both masks ORed together.
	const u32	kLeaf7EbxAvx512 = B(16) | B(17) | B(28) | B(30) | B(31);

	// Intel, one package, 2 cores x 2 threads, x2APIC topology leaf.
	CRecordedMachine	IntelMachine(u32 leaf7Ebx = kLeaf7EbxAvx2)
	{
		CRecordedMachine	m;
		// The APIC id doubles as the processor number, because the tables are pushed in id order.
		// The topology checks rely on this when they compare entry i with id i.
		for (u32 apic = 0; apic < 4; ++apic)
		{
			CRecordedMachine::CTable	t;
			t[{ 0, 0 }] = QwTest::VendorLeaf(0x16, "GenuineIntel");
			// The second register packs the APIC id into the top byte and the logical processor
			// count, 4, into bits 16 to 23. That count is all the topology code has left when the
			// maximum leaf is too low for leaf 4 or 0xB.
			t[{ 1, 0 }] = { 0x000906EA, (apic << 24) | (4u << 16), kLeaf1EcxCommon | B(21), kLeaf1EdxCommon };
			t[{ 7, 0 }] = { 0, leaf7Ebx, 0, 0 };
			// Level 0 is the thread level: shifting the id right by 1 drops the thread bit. Level
			// 1 below shifts by 2 to reach the package, so id 3 is package 0, core 1, thread 1.
			t[{ 0xB, 0 }] = { 1, 2, (1u << 8) | 0, apic };
			t[{ 0xB, 1 }] = { 2, 4, (2u << 8) | 1, apic };
			t[{ 0x80000000u, 0 }] = { 0x80000008u, 0, 0, 0 };
			t[{ 0x80000001u, 0 }] = { 0, 0, B(5), B(29) };
			t[{ 0x80000007u, 0 }] = { 0, 0, 0, B(8) };
			QwTest::SetBrand(t, "Intel(R) Test CPU");
			m.m_Processors.push_back(t);
		}
		return m;
	}

	// AMD Zen, one package, 4 cores x 2 threads, no x2APIC topology leaf.
	CRecordedMachine	AmdMachine(u32 family15 = false)
	{
		CRecordedMachine	m;
		for (u32 apic = 0; apic < 8; ++apic)
		{
			CRecordedMachine::CTable	t;
			t[{ 0, 0 }] = QwTest::VendorLeaf(0x10, "AuthenticAMD");
			// The family is the base family 0xF plus the extended one: 0x00800F12 gives 15 + 8 =
			// 23, and 0x00600F20 gives 15 + 6 = 21.
			t[{ 1, 0 }] = { family15 ? 0x00600F20u : 0x00800F12u, (apic << 24) | (8u << 16), kLeaf1EcxCommon, kLeaf1EdxCommon };
			t[{ 7, 0 }] = { 0, kLeaf7EbxAvx2, 0, 0 };
			t[{ 0x80000000u, 0 }] = { 0x8000001Fu, 0, 0, 0 };
			t[{ 0x80000001u, 0 }] = { 0, 0, B(1) | B(5), B(27) | B(29) };
			t[{ 0x80000007u, 0 }] = { 0, 0, 0, B(8) };
			// With the size field in bits 12 to 15 set to 4, the package id starts at bit 4,
			// although 8 processors need only 3 bits. Family 15h leaves the field at 0, so the
			// width comes from the count 7 + 1 = 8, which is 3 bits.
			t[{ 0x80000008u, 0 }] = { 0, 0, family15 ? 7u : (7u | (4u << 12)), 0 };
			// The second register holds threads per core minus one in bits 8 to 15, so 1 means two
			// threads. It is recorded for family 15h as well, where the topology test still
			// expects a thread mask of 0.
			t[{ 0x8000001Eu, 0 }] = { apic, 1u << 8, 0, 0 };
			QwTest::SetBrand(t, "AMD Test Processor");
			m.m_Processors.push_back(t);
		}
		return m;
	}

	// Owns the caps and frees them when the test ends, also after a failed ASSERT. m_Caps has no
	// value until Detect sets it, so run Detect once on each instance, right after declaring it.
	struct SDetected
	{
		CCaps						*m_Caps;
		bool						m_Ok;
		std::vector<std::string>	m_Log;
		~SDetected() { Mem::Delete(m_Caps); }
	};

	// Detection with its log captured.
	void	Detect(CRecordedMachine &m, SDetected &out)
	{
		// Must be open before detection runs, and read before it closes at the end of this
		// function. Lines logged later, such as those of LogReport, need a capture of their own.
		QwTest::CScopedCapture	capture;
		out.m_Caps = Mem::New<CCaps>();
		// The result is stored rather than asserted, so that tests of failing detection can look
		// at the log and the machine afterwards.
		out.m_Ok = SCPUDetectionToolkit::DetectCaps(*out.m_Caps, m);
		out.m_Log = capture->Texts();
	}

	bool	HasLine(const std::vector<std::string> &log, const std::string &text)
	{
		// The whole line has to match, so any change to spacing or wording in the logged text
		// fails the test.
		for (const std::string &l : log)
			if (l == text)
				return true;
		return false;
	}

	bool	HasPrefix(const std::vector<std::string> &log, const std::string &prefix)
	{
		// A line shorter than the prefix compares as different, so it never matches by accident.
		for (const std::string &l : log)
			if (l.compare(0, prefix.size(), prefix) == 0)
				return true;
		return false;
	}
}

TEST(CapsDecode, IntelFeaturesTopologyAndPaths)
{
	CRecordedMachine	m = IntelMachine();
	SDetected			d;
	Detect(m, d);
	ASSERT_TRUE(d.m_Ok);
	const CCaps	&caps = *d.m_Caps;
	// The full mask is compared, so an unexpected extra feature fails as surely as a missing one.
	// The last three entries are path choices made by detection, not cpuid bits.
	const u64	expected = Features({ Feature_RDTSC, Feature_MSR, Feature_CXCHG8, Feature_APIC, Feature_ACPI, Feature_FXSR,
		Feature_HThread, Feature_IA64Ext, Feature_CXCHG16, Feature_x2APIC, Feature_XSave, Feature_OsXSave, Feature_TSCInv,
		Feature_MOVBE, Feature_POPCNT, Feature_CLMUL, Feature_LZCNT, Feature_BMI1, Feature_BMI2, Feature_F16C, Feature_AES,
		Feature_FMA3, Feature_RDRAND, Feature_MMX, Feature_SSE, Feature_SSE2, Feature_SSE3, Feature_SSSE3, Feature_SSE4_1,
		Feature_SSE4_2, Feature_AVX, Feature_AVX2, Feature_AVX_Path, Feature_AVX2_ALU, Feature_AVX2_Gather });
	EXPECT_EQ(caps.m_DetectedFeatures, expected);
	EXPECT_EQ(caps.m_EnabledFeatures, expected);
	EXPECT_EQ(m.m_BenchCalls, 0u);						// Intel: no benchmark
	EXPECT_TRUE(caps.UseAVX2Path());

	// An ASSERT, since the package is indexed right after and a wrong count must stop the test
	// here.
	ASSERT_EQ(caps.m_Packages.Count(), 1u);
	const SPackageInfo	&p = caps.m_Packages[0];
	EXPECT_EQ(p.m_Vendor, u32(Vendor_Intel));
	EXPECT_EQ(p.m_Family, 6u);
	// From the signature 0x000906EA: extended model 9 and base model 0xE combine to 0x9E, which is
	// 158.
	EXPECT_EQ(p.m_Model, 158u);
	EXPECT_STREQ(p.m_Name, "Intel(R) Test CPU");
	EXPECT_STREQ(MicroarchitectureName(p.m_Vendor, p.m_Model, p.m_Family), "Kaby Lake");
	EXPECT_EQ(p.m_MaxStandardLeaf, 0x16u);
	// Extended leaves are stored relative to 0x80000000, so the recorded 0x80000008 becomes 8.
	EXPECT_EQ(p.m_MaxExtendedLeaf, 8u);

	EXPECT_EQ(caps.m_LogicalProcessorsReportedByOS, 4u);
	ASSERT_EQ(caps.m_LogicalProcessors.Count(), 4u);
	EXPECT_EQ(caps.m_CoreCount, 2u);
	// The id shifted right by the thread shift of 1: ids 0 and 1 land on core 0, ids 2 and 3 on
	// core 1.
	const u32	cores[] = { 0, 0, 1, 1 };
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(caps.m_LogicalProcessors[i].m_APICID, i);
		EXPECT_EQ(caps.m_LogicalProcessors[i].m_PackageID, 0u);
		EXPECT_EQ(caps.m_LogicalProcessors[i].m_CoreID, cores[i]);
		EXPECT_EQ(caps.m_LogicalProcessors[i].m_ThreadID, i & 1);
	}
	EXPECT_EQ(caps.m_AffinityMask.Count(), 4u);
	EXPECT_TRUE(m.m_Saved && m.m_Restored);
}

TEST(CapsDecode, AmdPathsFollowTheBenchmarks)
{
	CRecordedMachine	m = AmdMachine();
	// Only the gather benchmark loses, so the two ALU paths stay on while gather is turned off.
	m.m_GatherWins = false;
	SDetected			d;
	Detect(m, d);
	ASSERT_TRUE(d.m_Ok);
	const CCaps	&caps = *d.m_Caps;
	// The counter is shared by the three benchmark hooks. A total of 3 with 8 processors shows
	// that they do not run once per processor.
	EXPECT_EQ(m.m_BenchCalls, 3u);
	EXPECT_TRUE(caps.HasFeature(Feature_AVX_Path));
	EXPECT_TRUE(caps.HasFeature(Feature_AVX2_ALU));
	EXPECT_FALSE(caps.HasFeature(Feature_AVX2_Gather));
	// Losing gather is enough to give up the AVX2 path, even with the AVX2 ALU path still chosen.
	EXPECT_FALSE(caps.UseAVX2Path());						// AVX2 present, SSE path chosen
	EXPECT_TRUE(caps.UseAVXPath());
	EXPECT_TRUE(caps.HasFeature(Feature_RDTSCP));
	EXPECT_TRUE(caps.HasFeature(Feature_AA64));
	EXPECT_TRUE(caps.HasFeature(Feature_HThread));		// set back from the topology
	// The recorded leaf 1 does have bit 22 set, so a false here proves that the vendor filter
	// dropped it and not that the table lacked it.
	EXPECT_FALSE(caps.HasFeature(Feature_ACPI));			// Intel-only bits
	EXPECT_FALSE(caps.HasFeature(Feature_IA64Ext));

	const SPackageInfo	&p = caps.m_Packages[0];
	EXPECT_EQ(p.m_Vendor, u32(Vendor_AMD));
	EXPECT_EQ(p.m_Family, 23u);
	EXPECT_STREQ(MicroarchitectureName(p.m_Vendor, p.m_Model, p.m_Family), "Ryzen");
	EXPECT_EQ(caps.m_LogicalProcessors.Count(), 8u);
	EXPECT_EQ(caps.m_CoreCount, 4u);
	for (u32 i = 0; i < 8; ++i)
	{
		EXPECT_EQ(caps.m_LogicalProcessors[i].m_CoreID, i / 2);
		EXPECT_EQ(caps.m_LogicalProcessors[i].m_ThreadID, i & 1);
	}

	// Detect closed its own capture on return, so the report needs a new one.
	QwTest::CScopedCapture	capture;
	caps.LogReport();
	const std::vector<std::string>	report = capture->Texts();
	EXPECT_TRUE(HasLine(report, "Multi-Core system, Multi-threaded cores"));
	EXPECT_TRUE(HasLine(report, "     Vendor                            : AuthenticAMD"));
	EXPECT_TRUE(HasLine(report, "     CPU Name                          : \"AMD Test Processor\""));
	// The recorded platform answers 3.0e9 Hz, which the report prints in MHz.
	EXPECT_TRUE(HasLine(report, "     Frequency                         : 3000.0 MHz"));
	EXPECT_TRUE(HasLine(report, "     Microarchitecture                 : Ryzen, 64-bits"));
	EXPECT_TRUE(HasLine(report, "     CPU supports AVX2 instructions, but with poor performance compared to equivalent SSE2 version. Runtime will not use AVX2 Gather."));
	EXPECT_TRUE(HasLine(report, "     CPUID Leaves                      : 00000010-0000001F"));
	// Names are padded to 7 characters plus a space. ACPI is absent between APIC and FXSR because
	// it was filtered out for this vendor.
	EXPECT_TRUE(HasPrefix(report, "     Extensions                        : RDTSC   MSR     CXCHG8  APIC    FXSR    HThread "));
	EXPECT_TRUE(HasPrefix(report, "                                         "));
}

TEST(CapsDecode, OperatingSystemWideStateSupport)
{
	struct SCase
	{
		u64			m_Xcr0;
		bool		m_OsXSave;
		bool		m_Avx;
		bool		m_Avx512;
		const char	*m_Line;
	};
	// In XCR0, bit 2 covers the YMM state and bits 5 to 7 the ZMM state. So 0xE7 allows both, 0x07
	// has no ZMM and 0x03 has neither. The last row keeps 0xE7 but clears OSXSAVE, without which
	// XCR0 cannot be read, so the wide extensions must go regardless of its value.
	const SCase	cases[] =
	{
		{ 0xE7, true, true, true, nullptr },
		{ 0x07, true, true, false, "ZMM state disabled, operating system does not support AVX/AVX512. The following extensions will be disabled:  AVX512F AVX512CD AVX512BW AVX512DQ AVX512VL" },
		{ 0x03, true, false, false, "YMM/ZMM state disabled, operating system does not support AVX/AVX512. The following extensions will be disabled:  F16C FMA3 AVX AVX2 AVX512F AVX512CD AVX512BW AVX512DQ AVX512VL" },
		{ 0xE7, false, false, false, "YMM/ZMM state disabled, operating system does not support AVX/AVX512. The following extensions will be disabled:  F16C FMA3 AVX AVX2 AVX512F AVX512CD AVX512BW AVX512DQ AVX512VL" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "xcr0 " << c.m_Xcr0 << " osxsave " << c.m_OsXSave);
		CRecordedMachine	m = IntelMachine(kLeaf7EbxAvx2 | kLeaf7EbxAvx512);
		m.m_Xcr0 = c.m_Xcr0;
		// Cleared on each processor's table, because Cpuid answers from whichever processor the
		// thread is pinned to.
		if (!c.m_OsXSave)
			for (auto &t : m.m_Processors)
				t[{ 1, 0 }].m_ECX &= ~B(27);
		SDetected	d;
		Detect(m, d);
		ASSERT_TRUE(d.m_Ok);
		const CCaps	&caps = *d.m_Caps;
		EXPECT_EQ(caps.HasFeature(Feature_AVX), c.m_Avx);
		EXPECT_EQ(caps.HasFeature(Feature_AVX2), c.m_Avx);
		EXPECT_EQ(caps.HasFeature(Feature_F16C), c.m_Avx);
		EXPECT_EQ(caps.HasFeature(Feature_FMA3), c.m_Avx);
		EXPECT_EQ(caps.HasFeature(Feature_AVX_Path), c.m_Avx);
		EXPECT_EQ(caps.UseAVX2Path(), c.m_Avx);
		EXPECT_EQ(caps.HasFeature(Feature_AVX512F), c.m_Avx512);
		EXPECT_EQ(caps.HasFeature(Feature_AVX512VL), c.m_Avx512);
		// SSE needs none of the YMM or ZMM state, so it has to survive in every row.
		EXPECT_EQ(caps.HasFeature(Feature_SSE4_2), true);
		// A null line means that nothing may be reported as disabled. Both prefixes are tested,
		// since a line starting with YMM/ZMM does not start with ZMM.
		if (c.m_Line != nullptr)
			EXPECT_TRUE(HasLine(d.m_Log, c.m_Line));
		else
			EXPECT_FALSE(HasPrefix(d.m_Log, "ZMM state") || HasPrefix(d.m_Log, "YMM/ZMM state"));
	}
}

TEST(CapsDecode, DeniedProcessorsAreSkipped)
{
	CRecordedMachine	m = IntelMachine();
	m.m_Denied = { 0, 2 };
	SDetected			d;
	Detect(m, d);
	ASSERT_TRUE(d.m_Ok);
	EXPECT_EQ(d.m_Caps->m_LogicalProcessors.Count(), 2u);
	EXPECT_EQ(d.m_Caps->m_AffinityMask.Count(), 2u);
	EXPECT_TRUE(HasLine(d.m_Log, "Access to logical processor #2 has been denied... skipping"));
	// The total of 4 is the configured count, which still includes denied processors; the 2 is how
	// many of them were refused.
	EXPECT_TRUE(HasLine(d.m_Log, "The process is running with reduced affinity rights, performance might be reduced. 2/4 hardware threads were disabled for this process."));
	for (u32 p : m.m_Pinned)
		EXPECT_TRUE(p == 1 || p == 3) << "pinned to denied processor " << p;
	EXPECT_TRUE(m.m_Restored);
}

TEST(CapsDecode, WithoutMultiThreadingEveryProcessorIsAPackage)
{
	CRecordedMachine	m;
	for (u32 apic = 0; apic < 3; ++apic)
	{
		CRecordedMachine::CTable	t;
		t[{ 0, 0 }] = QwTest::VendorLeaf(1, "CyrixInstead");
		// Bit 28 is not set in the last register, so there is no multi-threading. No id bits then
		// go to threads or cores, and ids 0, 1 and 2 become three separate packages.
		t[{ 1, 0 }] = { 0x00000543, apic << 24, B(0), B(4) | B(9) | B(25) | B(26) };
		t[{ 0x80000000u, 0 }] = { 0x80000001u, 0, 0, 0 };
		m.m_Processors.push_back(t);
	}
	SDetected	d;
	Detect(m, d);
	ASSERT_TRUE(d.m_Ok);
	EXPECT_EQ(d.m_Caps->m_Packages.Count(), 3u);
	EXPECT_EQ(d.m_Caps->m_LogicalProcessors.Count(), 3u);
	for (const SPackageInfo &p : d.m_Caps->m_Packages)
	{
		EXPECT_EQ(p.m_Vendor, u32(Vendor_Unknown));
		// The highest extended leaf is 0x80000001, below the brand-string leaves that end at
		// 0x80000004, so the name falls back to the raw signature.
		EXPECT_STREQ(p.m_Name, "Unknown Processor [CPUID.1.EAX:00000543]");
	}
	EXPECT_TRUE(HasPrefix(d.m_Log, "Unknown CPU vendor: \"CyrixInstead\" ("));
	EXPECT_TRUE(HasLine(d.m_Log, "CPU does not support extended leaf 4. max=0x00000001"));
	EXPECT_FALSE(d.m_Caps->HasFeature(Feature_HThread));
}

TEST(CapsDecode, MissingTimestampCounterFailsDetection)
{
	CRecordedMachine	m = IntelMachine();
	// Without bit 4 there is no timestamp counter, which detection treats as mandatory.
	for (auto &t : m.m_Processors)
		t[{ 1, 0 }].m_EDX &= ~B(4);
	SDetected	d;
	Detect(m, d);
	EXPECT_FALSE(d.m_Ok);
	EXPECT_TRUE(HasLine(d.m_Log, "Processor does not support a mandatory extension: RDTSC"));
	EXPECT_TRUE(HasPrefix(d.m_Log, "FATAL! serious error: failed detecting CPU. 0 logical processors."));
	// Thread affinity has to be put back on the failure path too, or the caller's thread would
	// stay pinned.
	EXPECT_TRUE(m.m_Restored);
}

TEST(CapsDecode, TopologyPerVendorAndLeaves)
{
	struct SCase
	{
		const char			*m_Name;
		CRecordedMachine	m_Machine;
		u32					m_Vendor;
		SAPICTopology		m_Expected;
		bool				m_X2APIC;
	};
	// A maximum leaf of 4 hides the leaf 0xB records still in the table. Leaf 4 gives 1 + 1 = 2
	// cores, and 4 logical processors over 2 cores makes 2 threads each: the same masks as leaf
	// 0xB, by another route.
	CRecordedMachine	leaf4 = IntelMachine();
	for (auto &t : leaf4.m_Processors)
	{
		t[{ 0, 0 }].m_EAX = 4;
		t[{ 4, 0 }] = { 1u << 26, 0, 0, 0 };				// 2 cores
	}
	// Leaf 0xB is still recorded here, yet with the multi-threading bit off the expected masks and
	// shifts are 0.
	CRecordedMachine	noHT = IntelMachine();
	for (auto &t : noHT.m_Processors)
		t[{ 1, 0 }].m_EDX &= ~B(28);
	// With a maximum leaf of 3 only the logical count of 4 remains. All 2 id bits are then taken
	// as thread bits, hence thread mask 3 and thread shift 2.
	CRecordedMachine	legacy = IntelMachine();
	for (auto &t : legacy.m_Processors)
		t[{ 0, 0 }].m_EAX = 3;
	SCase	cases[] =
	{
		{ "intel leaf 0xB", IntelMachine(), Vendor_Intel, { 1, 3, 1, 0xFFFFFFFFu, 2 }, true },
		{ "intel leaf 4", leaf4, Vendor_Intel, { 1, 3, 1, 0xFFFFFFFFu, 2 }, false },
		{ "intel no multi-threading", noHT, Vendor_Intel, { 0, 0, 0, 0xFFFFFFFFu, 0 }, true },
		{ "intel logical count only", legacy, Vendor_Intel, { 3, 3, 2, 0xFFFFFFFFu, 2 }, false },
		{ "amd zen", AmdMachine(), Vendor_AMD, { 1, 0xF, 1, 0xFFFFFFFFu, 4 }, false },
		{ "amd family 15h", AmdMachine(true), Vendor_AMD, { 0, 7, 0, 0xFFFFFFFFu, 3 }, false },
	};
	for (SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// Starts as the opposite of the expected value, so the check at the end fails if
		// DeriveTopology leaves the flag unwritten.
		bool	x2apic = !c.m_X2APIC;
		// Called without pinning first, so it reads the table of processor 0, the machine's
		// starting processor.
		const SAPICTopology	t = SCPUDetectionToolkit::DeriveTopology(c.m_Machine, c.m_Vendor, x2apic);
		EXPECT_EQ(t.m_ThreadMask, c.m_Expected.m_ThreadMask);
		EXPECT_EQ(t.m_CoreMask, c.m_Expected.m_CoreMask);
		EXPECT_EQ(t.m_ThreadShift, c.m_Expected.m_ThreadShift);
		EXPECT_EQ(t.m_PackageMask, 0xFFFFFFFFu);
		EXPECT_EQ(t.m_PackageShift, c.m_Expected.m_PackageShift);
		EXPECT_EQ(x2apic, c.m_X2APIC);
	}
}

TEST(CapsPaths, SetEnabledFeaturesForcesPaths)
{
	CRecordedMachine	m = IntelMachine();
	SDetected			d;
	Detect(m, d);
	CCaps	&caps = *d.m_Caps;
	// Bits 40 to 47 of the enabled mask. The capture is by reference, so each call sees the
	// current value.
	auto	byte5 = [&caps] { return u8(caps.m_EnabledFeatures >> 40); };

	// The complement requests everything except the three path bits, including features this
	// machine lacks, which are masked away.
	caps.SetEnabledFeatures(~(FeatureBit(Feature_AVX_Path) | FeatureBit(Feature_AVX2_ALU) | FeatureBit(Feature_AVX2_Gather)));
	EXPECT_FALSE(caps.UseAVX2Path());
	EXPECT_FALSE(caps.UseAVXPath());
	EXPECT_EQ(byte5() & 0x28, 0);
	caps.SetEnabledFeatures(~(FeatureBit(Feature_AVX2_ALU) | FeatureBit(Feature_AVX2_Gather)));
	EXPECT_FALSE(caps.UseAVX2Path());
	EXPECT_TRUE(caps.UseAVXPath());
	// Features dropped by the earlier calls come back, because the detected set is kept separately
	// and each call starts from it.
	caps.SetEnabledFeatures(AllFeatures);
	EXPECT_EQ(caps.m_EnabledFeatures, caps.m_DetectedFeatures);
	EXPECT_TRUE(caps.UseAVX2Path());
	// Other bits in byte 5 (AVX-512 here) do not hide the path bit.
	caps.m_EnabledFeatures |= FeatureBit(Feature_AVX512VL);
	// The bit was written straight into the field, since SetEnabledFeatures would have removed it
	// as undetected. The byte now differs from 0x20, so a path test comparing the whole byte would
	// fail.
	EXPECT_NE(byte5(), 0x20);
	EXPECT_TRUE(caps.UseAVX2Path());
	// Enabling never adds what was not detected.
	caps.SetEnabledFeatures(FeatureBit(Feature_AVX512F) | FeatureBit(Feature_SSE2));
	EXPECT_EQ(caps.m_EnabledFeatures, FeatureBit(Feature_SSE2));
	// F16C was detected, but the last request did not name it; each request replaces the previous
	// set.
	EXPECT_FALSE(caps.UseF16C());
}

namespace
{
	struct SListener
	{
		CCaps		*m_Caps = nullptr;
		u32			m_Calls = 0;
		SListener	*m_RemoveOnCall = nullptr;
		SListener	*m_AddOnCall = nullptr;
		void	OnChanged(const CCaps &)
		{
			// Counted before the delegate list is changed, so the call is recorded even when the
			// listener removes itself.
			++m_Calls;
			// Removal is given a newly made delegate, so it has to match on listener and method
			// rather than on the identity of the one that was added.
			if (m_RemoveOnCall != nullptr)
				m_Caps->RemoveFeaturesChangedDelegate(CCaps::MakeDelegate<SListener, &SListener::OnChanged>(m_RemoveOnCall));
			if (m_AddOnCall != nullptr)
				m_Caps->AddFeaturesChangedDelegate(CCaps::MakeDelegate<SListener, &SListener::OnChanged>(m_AddOnCall));
			// Both actions run once; a later notification only counts.
			m_RemoveOnCall = nullptr;
			m_AddOnCall = nullptr;
		}
	};
}

TEST(CapsPaths, ChangeNotificationCallsEachDelegateOnce)
{
	CCaps	caps;
	SListener	a, b, c, late;
	// The late listener gets its caps as well, although it is registered only during the
	// notification.
	for (SListener *l : { &a, &b, &c, &late })
		l->m_Caps = &caps;
	for (SListener *l : { &a, &b, &c })
		EXPECT_TRUE(caps.AddFeaturesChangedDelegate(CCaps::MakeDelegate<SListener, &SListener::OnChanged>(l)));
	// a removes itself (c moves into its place) and adds a late one.
	a.m_RemoveOnCall = &a;
	a.m_AddOnCall = &late;
	// The list is a, b, c. While a is being called it becomes c, b and then c, b, late. The walk
	// must revisit the slot a left, or c would be missed, and must go on to the new end to reach
	// the late one in the same round.
	caps.SetEnabledFeatures(AllFeatures, true);
	EXPECT_EQ(a.m_Calls, 1u);
	EXPECT_EQ(b.m_Calls, 1u);
	EXPECT_EQ(c.m_Calls, 1u);
	EXPECT_EQ(late.m_Calls, 1u);
	// With false the features are set without notifying anyone, so the counts stay put.
	caps.SetEnabledFeatures(AllFeatures, false);
	EXPECT_EQ(b.m_Calls, 1u);
	// The feature set is the same as before, yet b is called again: notification follows the flag,
	// not an actual change.
	caps.SetEnabledFeatures(AllFeatures, true);
	EXPECT_EQ(a.m_Calls, 1u);
	EXPECT_EQ(b.m_Calls, 2u);
	EXPECT_FALSE(caps.RemoveFeaturesChangedDelegate(CCaps::MakeDelegate<SListener, &SListener::OnChanged>(&a)));
}

TEST(CapsPaths, MicrobenchmarkDecision)
{
	struct SCase { u64 m_Narrow; u64 m_Wide; bool m_UseWide; };
	// The values are costs, so lower is better, and the wide path may be slightly slower and still
	// win. The rows fit a 95% rule: 1052 * 0.95 = 999.4 is within 1000, while 1053 * 0.95 =
	// 1000.35 is not.
	const SCase	cases[] = { { 1000, 1000, true }, { 1000, 1050, true }, { 1000, 1052, true }, { 1000, 1053, false }, { 1000, 1060, false }, { 1000, 500, true } };
	for (const SCase &c : cases)
		EXPECT_EQ(SCPUDetectionToolkit::WidePathWins(c.m_Narrow, c.m_Wide), c.m_UseWide) << c.m_Narrow << " vs " << c.m_Wide;
}

TEST(CapsNames, FeatureAndMicroarchitectureNames)
{
	EXPECT_STREQ(FeatureName(Feature_RDTSC), "RDTSC  ");
	// Names are cut as well as padded to 7 characters to keep the report's columns aligned, so the
	// final D is lost.
	EXPECT_STREQ(FeatureName(Feature_AVX512CD), "AVX512C");
	EXPECT_STREQ(FeatureName(Feature_AVX2_Gather), "AVX2*G ");
	EXPECT_EQ(FeatureName(46), nullptr);
	// Also proves that there are no gaps: a null name below the maximum would crash strlen.
	for (u32 b = 0; b < __MaxFeatures; ++b)
		EXPECT_EQ(strlen(FeatureName(b)), 7u);

	struct SCase { u32 m_Vendor, m_Family, m_Model; const char *m_Name; };
	// Families are decimal, so 21 is 15h. Model 40 lies in a family 21 gap and gets the marked
	// guess, whereas an unlisted model or family elsewhere gives null.
	const SCase	cases[] =
	{
		{ Vendor_Intel, 6, 13, "Dothan" }, { Vendor_Intel, 6, 60, "Haswell" }, { Vendor_Intel, 6, 94, "Skylake" },
		{ Vendor_Intel, 6, 1, nullptr }, { Vendor_Intel, 15, 4, "Prescott" }, { Vendor_Intel, 15, 6, "Presler" },
		{ Vendor_AMD, 21, 1, "Bulldozer" }, { Vendor_AMD, 21, 20, "Piledriver" }, { Vendor_AMD, 21, 50, "Steamroller" },
		{ Vendor_AMD, 21, 100, "Excavator" }, { Vendor_AMD, 21, 40, "Bulldozer(?)" }, { Vendor_AMD, 23, 1, "Ryzen" },
		{ Vendor_AMD, 25, 1, nullptr }, { Vendor_Unknown, 6, 60, nullptr },
	};
	for (const SCase &c : cases)
	{
		// The model comes before the family here, the reverse of the order in the table.
		const char	*name = MicroarchitectureName(c.m_Vendor, c.m_Model, c.m_Family);
		if (c.m_Name == nullptr)
			EXPECT_EQ(name, nullptr);
		else
			EXPECT_STREQ(name, c.m_Name);
	}
}
