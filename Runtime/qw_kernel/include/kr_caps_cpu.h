// CPU capabilities: the processor's instruction-set features, the logical
// processors the process may use and their package/core/thread topology, read
// once at kernel start ("Kernel|CapsCpu") into the global CPU::CCaps.
//
// Feature word: bit n is the n-th name of the extension table (FeatureName).
// Code paths choose their variant once, when they fill their function tables:
//   byte 5 of m_EnabledFeatures has 0x20 (Feature_AVX2_Gather, bit 45): AVX2 paths,
//   else 0x08 (Feature_AVX_Path, bit 43): AVX paths, else SSE;
//   byte 2 has 0x40 (Feature_F16C, bit 22): F16C paths.
// Test the bits (UseAVX2Path()/UseAVXPath()), never a byte for equality. On
// Intel processors the path bits follow the instructions; on other vendors
// start-up microbenchmarks decide, so a processor with AVX2 may run SSE paths.
//
// Detection pins the calling thread to each allowed processor in turn and
// restores the thread's own affinity afterwards; it never widens the
// affinity of the process. Detection is written over IDetectionPlatform so
// that recorded cpuid tables of any vendor can be decoded on any machine.
//
// Also here: the floating-point environment helpers (FP::).
#pragma once

#include "kr_types.h"
#include "kr_threads.h"
#include "kr_locks.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	namespace CPU
	{
		enum EFeature : u32
		{
			Feature_RDTSC = 0, Feature_MSR, Feature_CXCHG8, Feature_APIC, Feature_ACPI, Feature_FXSR,
			Feature_HThread, Feature_IA64, Feature_IA64Ext, Feature_CXCHG16, Feature_x2APIC,
			Feature_XSave, Feature_OsXSave, Feature_TSCInv, Feature_AA64, Feature_RDTSCP,
			Feature_MOVBE, Feature_POPCNT, Feature_CLMUL, Feature_LZCNT, Feature_BMI1, Feature_BMI2,
			Feature_F16C, Feature_AES, Feature_FMA3, Feature_FMA4, Feature_RDRAND,
			Feature_MMX, Feature_SSE, Feature_SSE2, Feature_SSE3, Feature_SSSE3, Feature_SSE4_1, Feature_SSE4_2,
			Feature_AVX, Feature_AVX2,
			Feature_AVX512F, Feature_AVX512CD, Feature_AVX512BW, Feature_AVX512DQ, Feature_AVX512VL,
			Feature_AVX512IFMA, Feature_AVX512VBMI,
			Feature_AVX_Path,		// 43 "AVX*": use the AVX code paths
			Feature_AVX2_ALU,		// 44 "AVX2*A": the AVX2 integer ALU path is worth using
			Feature_AVX2_Gather,	// 45 "AVX2*G": use the AVX2 code paths
			__MaxFeatures
		};

		constexpr u64	FeatureBit(u32 feature) { return u64(1) << feature; }
		constexpr u64	AllFeatures = ~u64(0);

		// The 7-character name of a feature bit, padded with spaces; null past the table.
		const char		*FeatureName(u32 bit);

		enum EVendor : u32
		{
			Vendor_Unknown = 0,
			Vendor_Intel,			// GenuineIntel
			Vendor_AMD,				// AuthenticAMD
			Vendor_IBM,
			Vendor_SonyIBMToshiba,
			Vendor_ARM,
		};

		struct SPackageInfo
		{
			s32		m_PackageID = -1;				// -1 until detected
			u32		m_Vendor = Vendor_Unknown;
			char	m_Name[48] = "???";
			u32		m_Model = 0;
			u32		m_Family = 0;
			float	m_TicksPerSecond = 0.0f;
			float	m_SecondsPerTick = 0.0f;
			u32		m_MaxStandardLeaf = 0;
			u32		m_MaxExtendedLeaf = 0;			// bit 31 cleared
			u64		m_Features = 0;
		};

		struct SLogicalProcessor
		{
			u32		m_APICID;
			u32		m_PackageID;
			u32		m_CoreID;
			u32		m_ThreadID;
		};

		// How an APIC id splits into package, core and thread.
		struct SAPICTopology
		{
			u32		m_ThreadMask = 0;
			u32		m_CoreMask = 0;
			u32		m_ThreadShift = 0;
			u32		m_PackageMask = 0xFFFFFFFFu;
			u32		m_PackageShift = 0;

			u32		PackageOf(u32 apic) const { return (apic & m_PackageMask) >> m_PackageShift; }
			u32		CoreOf(u32 apic) const { return (apic & m_CoreMask) >> m_ThreadShift; }
			u32		ThreadOf(u32 apic) const { return apic & m_ThreadMask; }
		};

		class CCaps;

		// Called when the enabled features change: (object, caps).
		struct SFeaturesChangedDelegate
		{
			void	*m_Object;
			void	(*m_Callback)(void *object, const CCaps &caps);
			bool	operator==(const SFeaturesChangedDelegate &o) const { return m_Object == o.m_Object && m_Callback == o.m_Callback; }
		};

		class CCaps
		{
		public:
			CCaps() {}
			virtual ~CCaps() {}
			virtual void	_Reserved() {}

			// m_EnabledFeatures = m_DetectedFeatures & mask; notifies the delegates when asked.
			void	SetEnabledFeatures(u64 mask, bool notify = true);
			bool	HasFeature(u32 feature) const { return (m_EnabledFeatures & FeatureBit(feature)) != 0; }
			bool	UseAVX2Path() const { return HasFeature(Feature_AVX2_Gather); }
			bool	UseAVXPath() const { return HasFeature(Feature_AVX_Path); }
			bool	UseF16C() const { return HasFeature(Feature_F16C); }

			u32		FindPackage(s32 packageID) const;
			void	LogReport() const;

			// Registration takes the write side of the spin lock; a removal bumps the serial.
			bool	AddFeaturesChangedDelegate(const SFeaturesChangedDelegate &d);
			bool	RemoveFeaturesChangedDelegate(const SFeaturesChangedDelegate &d);
			template<typename T, void (T::*_Method)(const CCaps &)>
			static SFeaturesChangedDelegate	MakeDelegate(T *object)
			{
				return SFeaturesChangedDelegate{ object, [](void *o, const CCaps &caps) { (static_cast<T*>(o)->*_Method)(caps); } };
			}

			u64						m_DetectedFeatures = 0;
			u64						m_EnabledFeatures = 0;
			u32						m_LogicalProcessorsReportedByOS = 0;
			u32						m_CoreCount = 0;
			CGenericAffinityMask	m_AffinityMask;
			TArray<SPackageInfo>	m_Packages;
			TArray<SLogicalProcessor>	m_LogicalProcessors;

		private:
			void	_NotifyFeaturesChanged() const;

			TArray<SFeaturesChangedDelegate>	m_FeaturesChanged;
			mutable CMWMRSpinLock	m_FeaturesChangedLock;
			u32						m_FeaturesChangedSerial = 0;
		};

		// The global record; null before "Kernel|CapsCpu" started and after it stopped.
		const CCaps		*Caps();
		// The same, writable: the host narrows the enabled features through it.
		CCaps			*MutableCaps();

		const char		*MicroarchitectureName(u32 vendor, u32 model, u32 family);

		//--------------------------------------------------------------------------
		// Detection.

		struct SCpuidRegs
		{
			u32		m_EAX, m_EBX, m_ECX, m_EDX;
		};

		// What detection needs of the machine. The default (SystemPlatform())
		// runs cpuid and xgetbv on the current processor and uses the affinity
		// calls of the system; tests replace it with recorded tables.
		class IDetectionPlatform
		{
		public:
			virtual ~IDetectionPlatform() {}
			virtual SCpuidRegs	Cpuid(u32 leaf, u32 subleaf) = 0;		// on the processor the thread is pinned to
			virtual u64		Xgetbv0() = 0;
			virtual u32		ConfiguredProcessorCount() = 0;
			// Processors among 0..count-1 the process may use, read without changing anything.
			virtual bool	AllowedProcessors(u32 count, CGenericAffinityMask &outMask) = 0;
			virtual bool	SaveThreadAffinity() = 0;
			virtual void	RestoreThreadAffinity() = 0;
			virtual bool	PinThreadToProcessor(u32 processor) = 0;
			virtual float	MeasureTSCFrequency() = 0;
			// Wide-path decisions on vendors other than Intel.
			// Each gets the features decoded so far and runs only when they have
			// the instructions it times (AVX, AVX2, AVX2).
			virtual bool	BenchFpALU(u64 features) = 0;
			virtual bool	BenchIntALU(u64 features) = 0;
			virtual bool	BenchGather(u64 features) = 0;
		};

		IDetectionPlatform	&SystemPlatform();

		struct SCPUDetectionToolkit
		{
			static bool		DetectCaps(CCaps &caps);
			static bool		DetectCaps(CCaps &caps, IDetectionPlatform &platform);
			// The topology of package 0's registers (a recorded cpuid table).
			static SAPICTopology	DeriveTopology(IDetectionPlatform &platform, u32 vendor, bool &outUseX2APIC);

			// The microbenchmarks on the current processor: true when the wide path
			// is to be used. `features` is the detected feature word: without the
			// instructions a benchmark times (AVX for Fp ALU, AVX2 for the others)
			// it returns false without running.
			static bool		BenchFpALU(u64 features);
			static bool		BenchIntALU(u64 features);
			static bool		BenchGather(u64 features);
			// The decision of a microbenchmark from its minimum cycle counts.
			static bool		WidePathWins(u64 minNarrowCycles, u64 minWideCycles) { return double(minNarrowCycles) > 0.95 * double(minWideCycles); }
		};

		// Fills mask with the processors among 0..count-1 the process may use.
		bool	FillGenericAffinityMasks(u32 count, CGenericAffinityMask &mask);
	}

	//----------------------------------------------------------------------------
	// Floating-point environment. Kernel threads run with flush-to-zero and
	// denormals-are-zero set and all x87 exceptions masked.

	namespace FP
	{
		void	PushFlushToZero(u32 *saved);		// saves MXCSR, sets FTZ and DAZ (0x8040)
		void	PopFlushToZero(const u32 *saved);
		bool	IsFlushToZero();
		void	SaveControlWord(u16 *saved);		// the x87 control word
		void	ClearExceptions(const u16 *saved);	// clears the exception flags, reloads the control word
		void	MaskAllExceptions(u16 *saved);		// saves the control word, masks all six exceptions
		bool	AreAllExceptionsMasked();
		void	EnableExceptions(u16 *saved);		// unmasks invalid, divide-by-zero and overflow
	}
}
