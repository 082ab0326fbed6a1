// Capability detection over a platform: cpuid decoding, topology, logical
// processors. Nothing here touches the machine directly, so recorded cpuid
// tables of any vendor decode the same on any host.
#include "kr_caps_cpu_internal.h"
#include "kr_assert.h"
#include "kr_string_format.h"

#include <string.h>

namespace Flarewisp
{
	namespace CPU
	{
		namespace
		{
			constexpr u32	Bit(u32 value, u32 bit) { return (value >> bit) & 1; }
			// Number of bits needed to write x, with zero handled apart because __builtin_clz(0)
			// is undefined. Called with a count minus one, it gives the ID bits for that count: 6
			// threads need Width(5) = 3.
			constexpr u32	Width(u32 x) { return x == 0 ? 0 : 32 - __builtin_clz(x); }
			// Mask of the n lowest bits, so 3 gives 7. Shifting a 32-bit value by 32 is undefined,
			// hence the first case.
			constexpr u32	LowBits(u32 n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

			// What one package's probe keeps besides its record.
			struct SPackageProbe
			{
				SCpuidRegs	m_Leaf1 = {};
				bool		m_Leaf4Usable = false;
				bool		m_LeafBPresent = false;
			};

			// Decodes through the platform reference, which it does not own and which must outlive
			// it. DetectPackage fills one package record, SetupLogicalProcessors visits the
			// processors and calls it for new packages, and CountCores runs on the result.
			class CDetector
			{
			public:
				CDetector(IDetectionPlatform &platform) : m_Platform(platform) {}

				bool	DetectPackage(SPackageInfo &package, s32 packageID, SPackageProbe &probe);
				bool	SetupLogicalProcessors(CCaps &caps, const SAPICTopology &topology, bool useX2APIC, const SPackageProbe &probe0);
				bool	CountCores(CCaps &caps);

			private:
				u64		_DetectExtensions(u32 vendor, const SCpuidRegs &leaf1, u32 maxStd, u32 maxExt);

				IDetectionPlatform	&m_Platform;
			};

			// Works in three stages whose order matters: collect the bits cpuid reports, remove
			// those whose registers the operating system does not save, then decide on the wide
			// code paths. The benchmarks of the last stage thus run only for extensions that
			// survived the second.
			u64		CDetector::_DetectExtensions(u32 vendor, const SCpuidRegs &leaf1, u32 maxStd, u32 maxExt)
			{
				const bool	intel = vendor == Vendor_Intel;
				const bool	amd = vendor == Vendor_AMD;
				const u32	edx = leaf1.m_EDX;
				const u32	ecx = leaf1.m_ECX;
				u64			f = 0;
				// Adds bits and never clears them, so a feature may be set from two leaves: POPCNT
				// found in leaf 1 stays when the extended leaf does not report it.
				auto		set = [&f](u32 feature, bool on) { if (on) f |= FeatureBit(feature); };

				set(Feature_RDTSC, Bit(edx, 4));
				set(Feature_MSR, Bit(edx, 5));
				set(Feature_CXCHG8, Bit(edx, 8));
				set(Feature_APIC, Bit(edx, 9));
				set(Feature_ACPI, intel && Bit(edx, 22));
				set(Feature_FXSR, Bit(edx, 24));
				set(Feature_HThread, Bit(edx, 28));
				set(Feature_IA64, intel && Bit(edx, 30));
				set(Feature_MMX, Bit(edx, 23));
				set(Feature_SSE, Bit(edx, 25));
				set(Feature_SSE2, Bit(edx, 26));
				set(Feature_SSE3, Bit(ecx, 0));
				set(Feature_CLMUL, Bit(ecx, 1));
				set(Feature_SSSE3, Bit(ecx, 9));
				set(Feature_FMA3, Bit(ecx, 12));
				set(Feature_CXCHG16, Bit(ecx, 13));
				set(Feature_SSE4_1, Bit(ecx, 19));
				set(Feature_SSE4_2, Bit(ecx, 20));
				set(Feature_x2APIC, intel && Bit(ecx, 21));
				set(Feature_MOVBE, Bit(ecx, 22));
				set(Feature_POPCNT, Bit(ecx, 23));
				set(Feature_AES, Bit(ecx, 25));
				set(Feature_XSave, Bit(ecx, 26));
				set(Feature_OsXSave, Bit(ecx, 27));
				set(Feature_AVX, Bit(ecx, 28));
				set(Feature_F16C, Bit(ecx, 29));
				set(Feature_RDRAND, Bit(ecx, 30));

				// The limit has its top bit stripped, so zero means that no extended leaf follows
				// 0x80000000.
				if (maxExt != 0)
				{
					const SCpuidRegs	e = m_Platform.Cpuid(0x80000001u, 0);
					set(Feature_IA64Ext, intel && Bit(e.m_EDX, 29));
					set(Feature_AA64, amd && Bit(e.m_EDX, 29));
					set(Feature_RDTSCP, amd && Bit(e.m_EDX, 27));
					set(Feature_POPCNT, amd && Bit(e.m_ECX, 5));
					set(Feature_LZCNT, Bit(e.m_ECX, 5));
					set(Feature_FMA4, Bit(e.m_ECX, 16));
					// The leaf 1 flag can also be set on packages that have several cores but one
					// thread per core. It is dropped here and put back by SetupLogicalProcessors
					// if the topology shows thread bits.
					if ((f & FeatureBit(Feature_HThread)) != 0 && (amd || Bit(e.m_ECX, 1)))
						f &= ~FeatureBit(Feature_HThread);
				}
				if (maxStd >= 7)
				{
					const SCpuidRegs	l7 = m_Platform.Cpuid(7, 0);
					const u32			b = l7.m_EBX;
					// The other AVX-512 bits count only together with the foundation bit.
					const bool			f512 = Bit(b, 16);
					set(Feature_BMI1, Bit(b, 3));
					set(Feature_AVX2, Bit(b, 5));
					set(Feature_BMI2, Bit(b, 8));
					set(Feature_AVX512F, f512);
					set(Feature_AVX512DQ, f512 && Bit(b, 17));
					set(Feature_AVX512IFMA, f512 && Bit(b, 21));
					set(Feature_AVX512CD, f512 && Bit(b, 28));
					set(Feature_AVX512BW, f512 && Bit(b, 30));
					set(Feature_AVX512VL, f512 && Bit(b, 31));
					set(Feature_AVX512VBMI, f512 && Bit(l7.m_ECX, 1));
				}

				// The wide register state must be saved by the operating system.
				static const u32	kAvx512[] = { Feature_AVX512F, Feature_AVX512CD, Feature_AVX512BW, Feature_AVX512DQ, Feature_AVX512VL, Feature_AVX512IFMA, Feature_AVX512VBMI };
				static const char	*const kAvx512Names[] = { " AVX512F", " AVX512CD", " AVX512BW", " AVX512DQ", " AVX512VL", " AVX512IFMA", " AVX512VBMI" };
				const bool	xsave = (f & FeatureBit(Feature_XSave)) != 0 && (f & FeatureBit(Feature_OsXSave)) != 0;
				// XGETBV faults unless the operating system has enabled XSAVE, so it is read only
				// behind both flags. Zero otherwise makes both state tests below fail.
				const u64	xcr0 = xsave ? m_Platform.Xgetbv0() : 0;
				// Bits 1 and 2 stand for the XMM and YMM state, bits 5 to 7 for the AVX-512 state.
				// A value of 0x7 keeps AVX but drops AVX-512, and 0xE7 keeps both.
				const bool	ymm = (xcr0 & 0x6) == 0x6;
				const bool	zmm = ymm && (xcr0 & 0xE0) == 0xE0;
				if (!zmm)
				{
					char	cleared[128] = "";
					u32		len = 0;
					auto	clear = [&](u32 feature, const char *name)
					{
						// Features that were not reported are skipped, so the log line names
						// actual losses and is left out when there are none.
						if ((f & FeatureBit(feature)) == 0)
							return;
						f &= ~FeatureBit(feature);
						const u32	n = u32(strlen(name));
						// A name that no longer fits is left out of the message, but its feature
						// bit is already cleared.
						if (len + n < sizeof(cleared))
						{
							memcpy(cleared + len, name, n + 1);
							len += n;
						}
					};
					if (!ymm)
					{
						clear(Feature_F16C, " F16C");
						clear(Feature_FMA3, " FMA3");
						clear(Feature_FMA4, " FMA4");
						clear(Feature_AVX, " AVX");
						clear(Feature_AVX2, " AVX2");
					}
					for (u32 i = 0; i < QW_ARRAY_COUNT(kAvx512); ++i)
						clear(kAvx512[i], kAvx512Names[i]);
					if (len != 0)
						QW_CAPS_LOG(Internal::Level_Info, "%s state disabled, operating system does not support AVX/AVX512. The following extensions will be disabled: %s", ymm ? "ZMM" : "YMM/ZMM", cleared);
				}

				if (maxExt > 6)
					set(Feature_TSCInv, Bit(m_Platform.Cpuid(0x80000007u, 0).m_EDX, 8));

				// Wide code paths: always on Intel, on other vendors when they pay off.
				if ((f & FeatureBit(Feature_AVX)) != 0)
					set(Feature_AVX_Path, intel || m_Platform.BenchFpALU(f));
				// Integer and gather code are judged separately, because a processor may run one
				// well in 256 bits and the other poorly. The AVX2 bit itself stays set either way.
				if ((f & FeatureBit(Feature_AVX2)) != 0)
				{
					if (intel)
						f |= FeatureBit(Feature_AVX2_ALU) | FeatureBit(Feature_AVX2_Gather);
					else
					{
						const bool	alu = m_Platform.BenchIntALU(f);
						const bool	gather = m_Platform.BenchGather(f);
						set(Feature_AVX2_ALU, alu);
						set(Feature_AVX2_Gather, gather);
					}
				}
				return f;
			}

			// Reads the processor the thread is running on, so the caller must pin the thread
			// first. It returns false when RDTSC is missing, yet the record is filled and its
			// package ID set by then, so the caller has to undo that.
			bool	CDetector::DetectPackage(SPackageInfo &package, s32 packageID, SPackageProbe &probe)
			{
				package.m_PackageID = packageID;
				const SCpuidRegs	l0 = m_Platform.Cpuid(0, 0);
				u32	maxStd = l0.m_EAX;
				if (maxStd > 255)
				{
					QW_CAPS_LOG(Internal::Level_Warn, "Unusually large CPUID leaf count: 0x%08X", maxStd);
					maxStd = 255;
				}
				// Without the top bit the limit is a small number: 0x80000008 becomes 8, and later
				// tests compare against that.
				u32	maxExt = m_Platform.Cpuid(0x80000000u, 0).m_EAX & 0x7FFFFFFFu;
				if (maxExt < 4)
					QW_CAPS_LOG(Internal::Level_Warn, "CPU does not support extended leaf 4. max=0x%08X", maxExt);
				if (maxExt > 255)
				{
					QW_CAPS_LOG(Internal::Level_Warn, "Unusually large CPUID Extended leaf count: 0x%08X", maxExt);
					maxExt = 255;
				}
				package.m_MaxStandardLeaf = maxStd;
				package.m_MaxExtendedLeaf = maxExt;

				char	vendor[13];
				// The vendor text is spread over EBX, EDX and ECX in this order, not in register
				// order.
				memcpy(vendor + 0, &l0.m_EBX, 4);
				memcpy(vendor + 4, &l0.m_EDX, 4);
				memcpy(vendor + 8, &l0.m_ECX, 4);
				vendor[12] = '\0';
				if (memcmp(vendor, "GenuineIntel", 12) == 0)
					package.m_Vendor = Vendor_Intel;
				else if (memcmp(vendor, "AuthenticAMD", 12) == 0)
					package.m_Vendor = Vendor_AMD;
				else
				{
					package.m_Vendor = Vendor_Unknown;
					for (u32 i = 0; i < 12; ++i)
					{
						if (vendor[i] < 0x20 || vendor[i] > 0x7E)
							vendor[i] = '?';	// keep the log line printable
					}
					QW_CAPS_LOG(Internal::Level_Warn, "Unknown CPU vendor: \"%s\" (%08X %08X %08X)", vendor, l0.m_EBX, l0.m_EDX, l0.m_ECX);
				}

				// Without leaf 1 the registers stay zero, so no feature bit is found and the RDTSC
				// check below fails the package.
				probe.m_Leaf1 = maxStd >= 1 ? m_Platform.Cpuid(1, 0) : SCpuidRegs{};
				probe.m_Leaf4Usable = maxStd > 3 && package.m_Vendor != Vendor_AMD;
				// The leaf may lie within the limit and still be empty; a zero EBX means it
				// carries no topology.
				probe.m_LeafBPresent = maxStd > 10 && m_Platform.Cpuid(0xB, 0).m_EBX != 0;

				// Holds model and family in split fields. 0x000506E3 has model bits 0xE, extended
				// model 5 and family 6, which gives model 0x5E = 94 in family 6.
				const u32	eax1 = probe.m_Leaf1.m_EAX;
				if (package.m_Vendor == Vendor_Intel && maxStd <= 4 && (eax1 & 0x0FFF0FF0u) != 0x00010650u && maxExt > 4)
					QW_CAPS_LOG(Internal::Level_Warn, "Your BIOS configuration has IA32_MISC_ENABLES[22] enabled, and limits CPUID reporting capabilities. CPU detection might be innacurate.");

				package.m_Model = ((eax1 >> 4) & 0xF) | (((eax1 >> 16) & 0xF) << 4);
				package.m_Family = (eax1 >> 8) & 0xF;
				// On AMD the extended family counts only when the base family is 15; for other
				// vendors it is added regardless.
				if (!(package.m_Vendor == Vendor_AMD && package.m_Family != 15))
					package.m_Family += (eax1 >> 20) & 0xFF;
				package.m_Features = _DetectExtensions(package.m_Vendor, probe.m_Leaf1, maxStd, maxExt);

				bool	ok = true;
				if ((package.m_Features & FeatureBit(Feature_RDTSC)) != 0)
				{
					package.m_TicksPerSecond = m_Platform.MeasureTSCFrequency();
					package.m_SecondsPerTick = package.m_TicksPerSecond > 0.0f ? 1.0f / package.m_TicksPerSecond : 0.0f;
				}
				else
				{
					QW_CAPS_LOG(Internal::Level_Error, "Processor does not support a mandatory extension: RDTSC");
					ok = false;
				}

				if (maxExt < 4)
					Strings::SNPrintf(package.m_Name, sizeof(package.m_Name), "Unknown Processor [CPUID.1.EAX:%08X]", eax1);
				else
				{
					// Three leaves of four registers give the 48 bytes of the brand string. They
					// exist only if the extended limit reaches 4, hence the generated name above.
					u32	words[12];
					for (u32 i = 0; i < 3; ++i)
					{
						const SCpuidRegs	r = m_Platform.Cpuid(0x80000002u + i, 0);
						words[i * 4 + 0] = r.m_EAX;
						words[i * 4 + 1] = r.m_EBX;
						words[i * 4 + 2] = r.m_ECX;
						words[i * 4 + 3] = r.m_EDX;
					}
					memcpy(package.m_Name, words, 48);
					package.m_Name[47] = '\0';	// the brand string is not always terminated
				}
				return ok;
			}

			// Pins the thread to one allowed processor after another, reads its APIC ID and splits
			// it into package, core and thread. It returns false only when an array cannot grow; a
			// processor that cannot be used is logged and skipped.
			bool	CDetector::SetupLogicalProcessors(CCaps &caps, const SAPICTopology &topology, bool useX2APIC, const SPackageProbe &probe0)
			{
				// caps.m_AffinityMask was read before the thread was pinned anywhere.
				const u32	osCount = caps.m_LogicalProcessorsReportedByOS;
				const CGenericAffinityMask	&mask = caps.m_AffinityMask;
				for (u32 i = mask.First(); !mask.Empty() && i <= mask.Last(); ++i)
				{
					if (!mask.Contains(i))
					{
						QW_CAPS_LOG(Internal::Level_Warn, "Access to logical processor #%d has been denied... skipping", i);
						continue;
					}
					if (!m_Platform.PinThreadToProcessor(i))
					{
						QW_CAPS_LOG(Internal::Level_Warn, "CPU: Failed scheduling thread to logical processor %d", i);
						continue;
					}
					// The x2APIC ID is 32 bits wide, the older one in leaf 1 just 8. The choice is
					// made once for all processors, so they must agree on it.
					const u32	apic = useX2APIC ? m_Platform.Cpuid(0xB, 0).m_EDX : (m_Platform.Cpuid(1, 0).m_EBX >> 24);
					SLogicalProcessor	lp = { apic, topology.PackageOf(apic), topology.CoreOf(apic), topology.ThreadOf(apic) };
					const u32	lpIndex = caps.m_LogicalProcessors.PushBack(lp);
					if (lpIndex == kInvalidIndex)
						return false;
					// Package 0 was already recorded by DetectCaps, so processors on it find a
					// finished entry.
					u32		pkgIndex = caps.FindPackage(s32(lp.m_PackageID));
					bool	appended = false;
					if (pkgIndex == kInvalidIndex)
					{
						pkgIndex = caps.m_Packages.PushBack(SPackageInfo());
						if (pkgIndex == kInvalidIndex)
							return false;
						appended = true;
					}
					SPackageInfo	&package = caps.m_Packages[pkgIndex];
					// An ID of -1 marks a slot not probed yet. The first processor reached on a
					// package does the probing, and later ones stop here.
					if (package.m_PackageID != -1)
						continue;
					SPackageProbe	probe;
					if (!DetectPackage(package, s32(lp.m_PackageID), probe))
					{
						QW_CAPS_LOG(Internal::Level_Error, "CPU: Failed setting-up package %d", lp.m_PackageID);
						// The processor was appended last, so removing it leaves the other entries
						// in place. The package slot goes too, or returns to -1, so another
						// processor on the same package tries again.
						caps.m_LogicalProcessors.RemoveUnordered(lpIndex);
						if (appended)
							caps.m_Packages.RemoveUnordered(pkgIndex);
						else
							package.m_PackageID = -1;
						continue;
					}
					QW_RELEASE_ASSERT_MESSAGE(probe.m_LeafBPresent == probe0.m_LeafBPresent, "Inconsistent processor packages: some support x2APIC, some do not.");
				}
				// The gap counts processors that were denied, could not be pinned or sat on a
				// failed package: 16 reported and 12 kept logs 4/16.
				if (osCount != caps.m_LogicalProcessors.Count())
				{
					QW_CAPS_LOG(Internal::Level_Warn, "The process is running with reduced affinity rights, performance might be reduced. %d/%d hardware threads were disabled for this process.",
								s32(osCount - caps.m_LogicalProcessors.Count()), osCount);
				}
				// Thread bits in the APIC ID prove several threads per core, so the flag dropped
				// during extension detection returns. This must happen before DetectCaps
				// intersects the package features.
				if (topology.m_ThreadShift != 0)
				{
					for (SPackageInfo &p : caps.m_Packages)
						p.m_Features |= FeatureBit(Feature_HThread);
				}
				return true;
			}

			// Counts distinct core IDs, so processors with IDs 0, 0, 1, 1 make two cores. Those
			// without a package record do not count.
			bool	CDetector::CountCores(CCaps &caps)
			{
				TArray<u32>	cores;
				for (const SLogicalProcessor &lp : caps.m_LogicalProcessors)
				{
					if (caps.FindPackage(s32(lp.m_PackageID)) == kInvalidIndex || cores.Contains(lp.m_CoreID))
						continue;
					if (cores.PushBack(lp.m_CoreID) == kInvalidIndex)
						return false;
				}
				caps.m_CoreCount = cores.Count();
				return true;
			}
		}

		//--------------------------------------------------------------------------

		SAPICTopology	SCPUDetectionToolkit::DeriveTopology(IDetectionPlatform &platform, u32 vendor, bool &outUseX2APIC)
		{
			// Left at its defaults, this describes one thread per package; the branches below fill
			// in the shifts and masks that split an APIC ID.
			SAPICTopology		t;
			const SCpuidRegs	l0 = platform.Cpuid(0, 0);
			const u32			maxStd = l0.m_EAX > 255 ? 255 : l0.m_EAX;
			u32					maxExt = platform.Cpuid(0x80000000u, 0).m_EAX & 0x7FFFFFFFu;
			maxExt = maxExt > 255 ? 255 : maxExt;
			const SCpuidRegs	l1 = maxStd >= 1 ? platform.Cpuid(1, 0) : SCpuidRegs{};
			const bool			leafB = maxStd > 10 && platform.Cpuid(0xB, 0).m_EBX != 0;
			const u32			logical = (l1.m_EBX >> 16) & 0xFF;
			const u32			family = ((l1.m_EAX >> 8) & 0xF) == 15 ? 15 + ((l1.m_EAX >> 20) & 0xFF) : ((l1.m_EAX >> 8) & 0xF);
			outUseX2APIC = leafB;

			if (vendor == Vendor_AMD)
			{
				u32		t_ = logical;
				u32		coreBits = 0;
				// One less than the count, for use with Width, with zero guarded against wrapping
				// around.
				u32		n = logical > 0 ? logical - 1 : 0;
				if (maxExt >= 8)
				{
					// The low byte of ECX is the thread count minus one, and bits 12 to 15 give
					// the number of APIC ID bits used within the package. These replace the leaf 1
					// count, which may differ.
					const SCpuidRegs	e8 = platform.Cpuid(0x80000008u, 0);
					n = e8.m_ECX & 0xFF;
					t_ = n + 1;
					coreBits = (e8.m_ECX >> 12) & 0xF;
					if (logical != t_)
						QW_CAPS_LOG(Internal::Level_Info, "CPUID: Mismatch between reported logicalCount (%d) and threadCount (%d)", logical, t_);
				}
				t.m_CoreMask = LowBits(coreBits);
				const bool	leaf1E = maxExt > 0x1D;
				// No usable thread level here, so the whole ID below the package is the core
				// number. Six threads and no reported width give Width(5) = 3, a package shift of
				// 3 and a core mask of 7.
				if (!leaf1E || family == 0x15)
				{
					t.m_ThreadShift = 0;
					t.m_PackageShift = coreBits != 0 ? coreBits : Width(n);
					if (coreBits == 0)
						t.m_CoreMask = LowBits(Width(n));
				}
				else
				{
					// Threads per core minus one. With 16 threads, a value of 1 and 4 ID bits, the
					// thread shift becomes 1, the thread mask 1, the package shift 4 and the core
					// mask 15.
					const u32	tpc = (platform.Cpuid(0x8000001Eu, 0).m_EBX >> 8) & 0xFF;
					if (t_ >= tpc + 1)
					{
						t.m_ThreadShift = Width(tpc);
						t.m_ThreadMask = LowBits(t.m_ThreadShift);
						t.m_PackageShift = coreBits;
						if (coreBits == 0)
						{
							const u32	c = t_ / (tpc + 1);
							if (c <= 1)
							{
								t.m_CoreMask = 0;
								t.m_PackageShift = 0;
							}
							else
							{
								t.m_PackageShift = Width(c - 1);
								t.m_CoreMask = LowBits(t.m_PackageShift);
							}
						}
					}
					else
					{
						t.m_ThreadShift = tpc == 0 ? 1 : 32 - __builtin_clz(tpc);
						t.m_ThreadMask = LowBits(t.m_ThreadShift);
						t.m_PackageShift = coreBits;
						if (coreBits == 0)
							t.m_CoreMask = 0;
					}
				}
				return t;
			}

			if (!Bit(l1.m_EDX, 28))
				return t;		// one thread per package
			if (leafB)
			{
				bool	coreLevel = false;
				// Sub-leaves run from the innermost level outwards and end at a zero EBX; the
				// limit of 32 bounds the loop if that end is not reported.
				for (u32 sub = 0; sub < 32; ++sub)
				{
					const SCpuidRegs	r = platform.Cpuid(0xB, sub);
					if (r.m_EBX == 0)
						break;
					const u32	type = (r.m_ECX >> 8) & 0xFF;
					// How far to shift the ID right to drop this level. Thread level 1 and core
					// level 4 give a thread mask of 1 and a core mask of 15, so the core mask
					// includes the thread bits.
					const u32	shift = r.m_EAX & 0x1F;
					if (type == 1)
						t.m_ThreadShift = shift;
					else if (type == 2)
					{
						t.m_PackageShift = shift;
						coreLevel = true;
					}
					else
						QW_CAPS_LOG(Internal::Level_Error, "Unsupported Intel LeafB level type: %d", type);
				}
				t.m_ThreadMask = LowBits(t.m_ThreadShift);
				if (coreLevel)
					t.m_CoreMask = LowBits(t.m_PackageShift);
				else
				{
					// With no core level reported, the package bits start right above the thread
					// bits.
					t.m_CoreMask = t.m_ThreadMask;
					t.m_PackageShift = t.m_ThreadShift;
				}
				return t;
			}
			outUseX2APIC = false;
			if (maxStd > 3)
			{
				// The top six bits hold the core count minus one, so the divisor below is at least
				// 1. For 16 logical processors and 8 cores there are 2 threads per core, a thread
				// shift of 1 and a package shift of 1 + 3 = 4.
				const u32	cores = (platform.Cpuid(4, 0).m_EAX >> 26) + 1;
				const u32	threadsPerCore = logical / cores;
				t.m_ThreadShift = Width(threadsPerCore > 0 ? threadsPerCore - 1 : 0);
				t.m_ThreadMask = LowBits(t.m_ThreadShift);
				t.m_PackageShift = t.m_ThreadShift + Width(cores - 1);
				t.m_CoreMask = LowBits(t.m_PackageShift);
				return t;
			}
			// Nothing separates cores from threads here, so all ID bits within the package serve
			// as thread bits.
			const u32	w = Width(logical > 0 ? logical - 1 : 0);
			t.m_ThreadShift = w;
			t.m_PackageShift = w;
			t.m_CoreMask = LowBits(w);
			t.m_ThreadMask = LowBits(w);
			return t;
		}

		bool	SCPUDetectionToolkit::DetectCaps(CCaps &caps)
		{
			return DetectCaps(caps, SystemPlatform());
		}

		bool	SCPUDetectionToolkit::DetectCaps(CCaps &caps, IDetectionPlatform &platform)
		{
			CDetector	detector(platform);
			caps.m_LogicalProcessorsReportedByOS = platform.ConfiguredProcessorCount();
			caps.m_LogicalProcessors.Clear();
			caps.m_Packages.Clear();
			// Detection moves the thread between processors, so its affinity is saved first and
			// restored on both success and failure. If saving failed, no restore is attempted.
			const bool	saved = platform.SaveThreadAffinity();

			// Start on a processor the process may use (processor 0 may be denied).
			caps.m_AffinityMask.Clear();
			platform.AllowedProcessors(caps.m_LogicalProcessorsReportedByOS, caps.m_AffinityMask);
			platform.PinThreadToProcessor(caps.m_AffinityMask.Empty() ? 0 : caps.m_AffinityMask.First());

			bool	ok = caps.m_Packages.Resize(1);
			if (ok)
			{
				caps.m_Packages[0] = SPackageInfo();
				SPackageProbe	probe0;
				// On failure ok stays true, but no logical processor has been added, so the empty
				// check at the end returns false.
				if (detector.DetectPackage(caps.m_Packages[0], 0, probe0))
				{
					if ((caps.m_Packages[0].m_Features & FeatureBit(Feature_APIC)) != 0)
					{
						bool	useX2APIC = false;
						const SAPICTopology	topology = DeriveTopology(platform, caps.m_Packages[0].m_Vendor, useX2APIC);
						ok = detector.SetupLogicalProcessors(caps, topology, useX2APIC, probe0);
					}
					else
						QW_CAPS_LOG(Internal::Level_Warn, "Processor does not support the APIC IDs extension");
					// Reached without APIC IDs or when no processor could be read. Each reported
					// processor then becomes a core of its own in package 0, so 4 reported
					// processors give 4 cores.
					if (ok && caps.m_LogicalProcessors.Empty())
					{
						caps.m_Packages.Resize(1);
						for (u32 i = 0; ok && i < caps.m_LogicalProcessorsReportedByOS; ++i)
							ok = caps.m_LogicalProcessors.PushBack(SLogicalProcessor{ 0, 0, i, i }) != kInvalidIndex;
					}
					ok = ok && detector.CountCores(caps);
					if (ok)
					{
						// Threads may run on any package, so only features common to all of them
						// are kept. A bit missing from one package is dropped for the whole
						// system.
						u64	features = caps.m_Packages[0].m_Features;
						for (u32 i = 1; i < caps.m_Packages.Count(); ++i)
							features &= caps.m_Packages[i].m_Features;
						caps.m_DetectedFeatures = features;
						// Everything detected starts enabled; it is written directly, so no
						// delegate is notified.
						caps.m_EnabledFeatures = features;
					}
				}
			}
			if (saved)
				platform.RestoreThreadAffinity();
			if (caps.m_LogicalProcessors.Empty())
			{
				QW_CAPS_LOG(Internal::Level_Critical, "FATAL! serious error: failed detecting CPU. 0 logical processors. cannot continue. please report this, along with detailed system information.");
				return false;
			}
			return ok;
		}
	}
}
