// The capability record: feature names, enabled features and their change
// notification, the report.
#include "kr_caps_cpu_internal.h"
#include "kr_string_format.h"

#include <math.h>
#include <string.h>

namespace Flarewisp
{
	namespace CPU
	{
		namespace
		{
			// Null until the module starts and again after it shuts down. It does not own the
			// record.
			CCaps	*g_Caps = nullptr;

			// Indexed by feature bit, so the order must follow the feature enum. Names are padded
			// to seven characters because LogReport copies exactly seven bytes of each.
			const char	*const kFeatureNames[__MaxFeatures] =
			{
				"RDTSC  ", "MSR    ", "CXCHG8 ", "APIC   ", "ACPI   ", "FXSR   ", "HThread", "IA64   ",
				"IA64Ext", "CXCHG16", "x2APIC ", "XSave  ", "OsXSave", "TSCInv ", "AA64   ", "RDTSCP ",
				"MOVBE  ", "POPCNT ", "CLMUL  ", "LZCNT  ", "BMI1   ", "BMI2   ", "F16C   ", "AES    ",
				"FMA3   ", "FMA4   ", "RDRAND ", "MMX    ", "SSE    ", "SSE2   ", "SSE3   ", "SSSE3  ",
				"SSE4_1 ", "SSE4_2 ", "AVX    ", "AVX2   ", "AVX512F", "AVX512C", "AVX512B", "AVX512D",
				"AVX512V", "AVX512I", "AVX512M", "AVX*   ", "AVX2*A ", "AVX2*G ",
			};
		}

		namespace Internal
		{
			// The release store pairs with the acquire loads below: a thread that sees the pointer
			// also sees the record as it was filled before publication. The previous record is not
			// freed here.
			void	SetGlobalCaps(CCaps *caps) { __atomic_store_n(&g_Caps, caps, __ATOMIC_RELEASE); }
		}

		const CCaps	*Caps() { return __atomic_load_n(&g_Caps, __ATOMIC_ACQUIRE); }
		CCaps		*MutableCaps() { return __atomic_load_n(&g_Caps, __ATOMIC_ACQUIRE); }

		// The returned name keeps its padding spaces.
		const char	*FeatureName(u32 bit) { return bit < __MaxFeatures ? kFeatureNames[bit] : nullptr; }

		//--------------------------------------------------------------------------

		void	CCaps::SetEnabledFeatures(u64 mask, bool notify)
		{
			// The mask can only narrow what was detected: with detected bits 1011 and a mask of
			// 0110, just 0010 is enabled. A bit the processor lacks is dropped silently.
			const u32	lo = u32(m_DetectedFeatures) & u32(mask);
			const u32	hi = u32(m_DetectedFeatures >> 32) & u32(mask >> 32);
			m_EnabledFeatures = (u64(hi) << 32) | lo;
			// The new mask is stored first, so callbacks already read it from the record they
			// receive. They run even when the mask did not change.
			if (notify)
				_NotifyFeaturesChanged();
		}

		// Detection relies on kInvalidIndex here to tell that a package ID is new and needs a
		// record.
		u32		CCaps::FindPackage(s32 packageID) const
		{
			for (u32 i = 0; i < m_Packages.Count(); ++i)
			{
				if (m_Packages[i].m_PackageID == packageID)
					return i;
			}
			return kInvalidIndex;
		}

		bool	CCaps::AddFeaturesChangedDelegate(const SFeaturesChangedDelegate &d)
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_FeaturesChangedLock);
			// An append leaves earlier entries where they are, so the serial is not raised and a
			// running notification can go on by index. Duplicates are not looked for.
			return m_FeaturesChanged.PushBack(d) != kInvalidIndex;
		}

		bool	CCaps::RemoveFeaturesChangedDelegate(const SFeaturesChangedDelegate &d)
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_FeaturesChangedLock);
			const u32	i = m_FeaturesChanged.IndexOf(d);
			if (i == kInvalidIndex)
				return false;
			// This can change the position of other entries, which would make an index walk skip
			// or repeat some. Raising the serial under the same lock tells a running notification
			// to stop trusting its index.
			m_FeaturesChanged.RemoveUnordered(i);
			++m_FeaturesChangedSerial;
			return true;
		}

		// Every delegate is called once, in list order, even when callbacks add or
		// remove delegates: after a removal the list is searched for the first one
		// not called yet.
		void	CCaps::_NotifyFeaturesChanged() const
		{
			// Delegates already taken in this pass, needed once positions can no longer be
			// trusted.
			TArray<SFeaturesChangedDelegate>	called;
			u32		next = 0;
			u32		serial;
			{
				TReadLockScope<CMWMRSpinLock>	scope(m_FeaturesChangedLock);
				serial = m_FeaturesChangedSerial;
			}
			for (;;)
			{
				SFeaturesChangedDelegate	d = {};
				bool	found = false;
				{
					TReadLockScope<CMWMRSpinLock>	scope(m_FeaturesChangedLock);
					// No removal since the pass began, so next still marks the boundary between
					// called and uncalled entries. The count is read again on each turn, which
					// also picks up delegates appended by a callback.
					if (m_FeaturesChangedSerial == serial)
					{
						if (next < m_FeaturesChanged.Count())
						{
							d = m_FeaturesChanged[next++];
							found = true;
						}
					}
					else
					{
						// The local serial is not refreshed, so after one removal the rest of the
						// pass uses this search.
						for (u32 i = 0; i < m_FeaturesChanged.Count(); ++i)
						{
							if (!called.Contains(m_FeaturesChanged[i]))
							{
								d = m_FeaturesChanged[i];
								found = true;
								break;
							}
						}
					}
				}
				if (!found)
					return;
				if (called.PushBack(d) == kInvalidIndex)
					return;		// out of memory: stop rather than call twice
				// Called with the lock released and on a copy, so a callback can add or remove
				// delegates, itself included, without blocking on the lock this pass would
				// otherwise hold.
				d.m_Callback(d.m_Object, *this);
			}
		}

		//--------------------------------------------------------------------------

		const char	*MicroarchitectureName(u32 vendor, u32 model, u32 family)
		{
			// Expects the combined model that DetectPackage builds, extended bits included: base
			// 14 with extended 5 is 5 * 16 + 14 = 94, Skylake. Pairs not listed give null, and
			// LogReport then prints the raw numbers.
			if (vendor == Vendor_Intel && family == 6)
			{
				switch (model)
				{
				case 13: return "Dothan";
				case 15: case 22: return "Merom";
				case 23: case 29: return "Penryn";
				case 26: case 30: case 31: case 46: return "Nehalem";
				case 28: case 38: case 39: case 53: case 54: return "Atom";
				case 37: case 44: case 47: return "Westmere";
				case 42: case 45: return "Sandy bridge";
				case 55: case 74: case 77: case 90: case 93: return "Silvermont";
				case 58: case 62: return "Ivy bridge";
				case 60: case 63: case 69: case 70: return "Haswell";
				case 61: case 71: case 79: case 86: return "Broadwell";
				case 76: return "Airmont";
				case 78: case 94: return "Skylake";
				case 87: return "Xeon Phi";
				case 142: case 158: return "Kaby Lake";
				default: return nullptr;
				}
			}
			if (vendor == Vendor_Intel && family == 15)
			{
				if (model == 3 || model == 4)
					return "Prescott";
				return model == 6 ? "Presler" : nullptr;
			}
			// AMD families are also combined values: base 15 plus extended 8 is 23, Ryzen.
			if (vendor == Vendor_AMD)
			{
				switch (family)
				{
				case 15: return "K8";
				case 16: return "K10";
				case 17: return "Turion X2";
				case 18: return "Llano APU";
				case 20: return "Bobcat";
				case 21:
					// Family 21 covers several designs, told apart by model range. Models in the
					// gaps, such as 40, get the name with the question mark.
					if (model <= 1) return "Bulldozer";
					if (model == 2 || (model >= 16 && model <= 31)) return "Piledriver";
					if (model >= 48 && model <= 63) return "Steamroller";
					if (model >= 96 && model <= 127) return "Excavator";
					return "Bulldozer(?)";
				case 22: return "Jaguar";
				case 23: return "Ryzen";
				default: return nullptr;
				}
			}
			return nullptr;
		}

		void	CCaps::LogReport() const
		{
			const u32	packages = m_Packages.Count();
			const u32	logical = m_LogicalProcessors.Count();
			// Cores are compared with packages, so two packages of one core each still count as a
			// single-core system. Eight logical processors on four cores are reported as
			// multi-threaded.
			QW_CAPS_LOG(Internal::Level_Info, "%s-Core system, %s-threaded cores", m_CoreCount > packages ? "Multi" : "Single", logical > m_CoreCount ? "Multi" : "Single");
			QW_CAPS_LOG(Internal::Level_Info, "     Logical processors reported by OS : %d", m_LogicalProcessorsReportedByOS);
			QW_CAPS_LOG(Internal::Level_Info, "     Visible logical processors        : %d", logical);
			QW_CAPS_LOG(Internal::Level_Info, "     Cores                             : %d", m_CoreCount);
			QW_CAPS_LOG(Internal::Level_Info, "     Physical packages                 : %d", packages);
			static const char	*const kVendors[] = { "Unknown", "GenuineIntel", "AuthenticAMD", "IBM", "Sony/IBM/Toshiba", "ARM" };
			for (u32 i = 0; i < packages; ++i)
			{
				const SPackageInfo	&p = m_Packages[i];
				// One byte longer than the part copied, so the text is terminated even if the
				// record's name fills all 48 bytes.
				char	name[49];
				memcpy(name, p.m_Name, 48);
				name[48] = '\0';
				QW_CAPS_LOG(Internal::Level_Info, "---- Package %d -------------------------", i);
				QW_CAPS_LOG(Internal::Level_Info, "     Vendor                            : %s", kVendors[p.m_Vendor < 6 ? p.m_Vendor : 0]);
				QW_CAPS_LOG(Internal::Level_Info, "     CPU Name                          : \"%s\"", name);
				const double	measured = p.m_TicksPerSecond;
				// Rounds to the nearest 10 MHz: 2904 MHz gives floor(290.4 + 0.5) = 290, so 2900
				// MHz. The measured figure is added when rounding changed it.
				const double	rounded = floor(measured * 1e-7 + 0.5) * 1e7;
				if (rounded == measured)
					QW_CAPS_LOG(Internal::Level_Info, "     Frequency                         : %.1f MHz", rounded * 1e-6);
				else
					QW_CAPS_LOG(Internal::Level_Info, "     Frequency                         : %.1f MHz (%.3f measured)", rounded * 1e-6, measured * 1e-6);
				const char	*arch = MicroarchitectureName(p.m_Vendor, p.m_Model, p.m_Family);
				char		archBuffer[16];
				// Family and model in hex, so family 6 with model 154 reads "06-9A". The buffer is
				// declared outside this block because arch still points into it when the line is
				// logged.
				if (arch == nullptr)
				{
					Strings::SNPrintf(archBuffer, sizeof(archBuffer), "%02X-%02X", p.m_Family, p.m_Model);
					arch = archBuffer;
				}
				QW_CAPS_LOG(Internal::Level_Info, "     Microarchitecture                 : %s, %s%s", arch, "64-bits", "");
				if (p.m_Features != 0)
				{
					// Room for twelve entries of seven characters and a space, plus the
					// terminator. Thirty features thus print as lines of 12, 12 and 6.
					char	line[12 * 8 + 1];
					u32		len = 0;
					u32		inLine = 0;
					bool	firstLine = true;
					for (u32 bit = 0; bit < __MaxFeatures; ++bit)
					{
						if ((p.m_Features & FeatureBit(bit)) == 0)
							continue;
						memcpy(line + len, kFeatureNames[bit], 7);
						line[len + 7] = ' ';
						len += 8;
						// Terminated after every entry, so the line can be printed at whichever
						// point it is flushed.
						line[len] = '\0';
						if (++inLine == 12)
						{
							QW_CAPS_LOG(Internal::Level_Info, firstLine ? "     Extensions                        : %s" : "                                         %s", line);
							firstLine = false;
							inLine = 0;
							len = 0;
						}
					}
					// Prints the last, partly filled line; after an exact multiple of twelve
					// nothing is left.
					if (inLine != 0)
						QW_CAPS_LOG(Internal::Level_Info, firstLine ? "     Extensions                        : %s" : "                                         %s", line);
				}
				const u64	f = p.m_Features;
				// Detection sets the path bit apart from the instruction bit, after a benchmark on
				// processors not made by Intel. AVX without its path bit means that benchmark
				// found no gain.
				if ((f & FeatureBit(Feature_AVX)) != 0 && (f & FeatureBit(Feature_AVX_Path)) == 0)
					QW_CAPS_LOG(Internal::Level_Info, "     CPU supports AVX instructions, but with poor performance compared to equivalent SSE version. Runtime will not use AVX.");
				const bool	alu = (f & FeatureBit(Feature_AVX2_ALU)) != 0;
				const bool	gather = (f & FeatureBit(Feature_AVX2_Gather)) != 0;
				// The suffix names the half that is not used: " Gather" if just the ALU path paid
				// off, " ALU" if just gather did, and nothing if neither did.
				if ((f & FeatureBit(Feature_AVX2)) != 0 && !(alu && gather))
					QW_CAPS_LOG(Internal::Level_Info, "     CPU supports AVX2 instructions, but with poor performance compared to equivalent SSE2 version. Runtime will not use AVX2%s.", alu ? " Gather" : (gather ? " ALU" : ""));
				QW_CAPS_LOG(Internal::Level_Info, "     CPUID Leaves                      : %08X-%08X", p.m_MaxStandardLeaf, p.m_MaxExtendedLeaf);
			}
		}
	}
}
