// The CPU maths functions per batch of lanes: the HSV conversions and the
// black body over packed records against a plain scalar loop computing the
// same formulas lane by lane, and the bit reversal and Morton encodings in
// each build the processor runs (forced through the enabled features)
// against a loop that moves one bit at a time.
#include "ps_scripts_cpu_maths.h"

#include "bench_kernel_boot.h"
#include "kr_caps_cpu.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kLanes = 1024;

	// Components run from 0 to 1 with periods of 17, 29 and 7. These share no factor, so the
	// triples repeat only after 3451 lanes and all 1024 colours differ.
	std::vector<CFloat3>	Colours()
	{
		std::vector<CFloat3>	c(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			c[i] = CFloat3(float(i % 17) / 16.0f, float(i % 29) / 28.0f, float(i % 7) / 6.0f);
		return c;
	}

	//--------------------------------------------------------------------------
	// The scalar loops.

	CFloat3	ScalarRGB2HSV(const CFloat3 &c)
	{
		const float	hi = c.HighestComponent(), lo = c.LowestComponent(), d = hi - lo;
		// Greys have no hue, and returning here also keeps d and hi from being zero in the
		// divisions below.
		if (d <= 1e-6f)
			return CFloat3(0.0f, 0.0f, hi);
		float	h6;
		switch (c.HighestAxis())
		{
		// Between magenta and red the difference is negative and is moved up a full turn: (1, 0,
		// 0.5) gives -0.5, then 5.5, and a hue of 5.5 / 6, about 0.917.
		case 0:		h6 = (c.y() - c.z()) / d; h6 = h6 < 0.0f ? h6 + 6.0f : h6; break;
		case 1:		h6 = (c.z() - c.x()) / d + 2.0f; break;
		default:	h6 = (c.x() - c.y()) / d + 4.0f; break;
		}
		return CFloat3(h6 / 6.0f, d / hi, hi);
	}

	CFloat3	ScalarHSV2RGB(const CFloat3 &c)
	{
		const float	s = std::fmin(std::fmax(c.y(), 0.0f), 1.0f), v = std::fmax(c.z(), 0.0f), chroma = v * s;
		// Only the fraction of the hue counts, so -0.25 and 0.75 are the same colour. Saturation
		// and value are clamped above instead.
		const float	h6 = 6.0f * (c.x() - std::floor(c.x()));
		const auto	clamp01 = [](float x) { return std::fmin(std::fmax(x, 0.0f), 1.0f); };
		// Each channel takes off as much chroma as its distance from its own part of the hue
		// circle asks for. Hue 0.5 with full saturation and value has h6 = 3, which gives (0, 1,
		// 1).
		return CFloat3(v - chroma * clamp01(2.0f - std::fabs(h6 - 3.0f)), v - chroma * clamp01(std::fabs(h6 - 2.0f) - 1.0f),
					   v - chroma * clamp01(std::fabs(h6 - 4.0f) - 1.0f));
	}

	CFloat3	ScalarBlackbody(float temperature)
	{
		// Temperatures outside the range of the fit get the colour at its nearest end.
		const float	t = std::fmin(std::fmax(temperature, 963.6841f), 80000.0f), t2 = t * t;
		const float	u4 = (0.21502943f + 3.8529564e-5f * t + 3.2160305e-8f * t2) / (1.0f + 0.0008424202f * t + 7.0814514e-7f * t2);
		const float	v2 = (1.0f - 2.8974182e-5f * t + 1.6145606e-7f * t2) / (0.15869936f + 2.1140313e-5f * t + 2.1024084e-8f * t2);
		const float	q = u4 * v2, z = v2 - q;
		// The fit can leave a channel below zero, so each is cut off at 0 before the length is
		// taken.
		const float	r = std::fmax(9.721363f * q + 0.9555185f - 0.4985314f * z, 0.0f);
		const float	g = std::fmax(-2.907798f * q + 1.6682308f + 0.041556f * z, 0.0f);
		const float	b = std::fmax(0.1669302f * q - 5.490152f + 1.0572252f * z, 0.0f);
		const float	length = std::sqrt(r * r + g * g + b * b);
		// The colour is scaled to a vector length of 1, not to a largest component of 1.
		return CFloat3(r / length, g / length, b / length);
	}

	// The function is a template argument, known at compile time, so the compiler is free to
	// inline it into the loop.
	template<CFloat3 (*F)(const CFloat3 &)>
	void	BM_ScalarColour(benchmark::State &state)
	{
		const std::vector<CFloat3>	in = Colours();
		std::vector<CFloat3>		out(kLanes);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
				out[i] = F(in[i]);
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}

	template<void (*F)(const TStridedMemoryView<CFloat3> &, const TStridedMemoryView<const CFloat3> &)>
	void	BM_PackedColour(benchmark::State &state)
	{
		const std::vector<CFloat3>	in = Colours();
		std::vector<CFloat3>		out(kLanes);
		for (auto _ : state)
		{
			// One call handles the whole batch, while the scalar version calls its function once
			// per lane.
			F(TStridedMemoryView<CFloat3>(out.data(), kLanes), TStridedMemoryView<const CFloat3>(in.data(), kLanes));
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}

	BENCHMARK(BM_PackedColour<&CPUFn::_FnMathsRGB2HSV>)->Name("RGB2HSV/packed");
	BENCHMARK(BM_ScalarColour<&ScalarRGB2HSV>)->Name("RGB2HSV/scalar");
	BENCHMARK(BM_PackedColour<&CPUFn::_FnMathsHSV2RGB>)->Name("HSV2RGB/packed");
	BENCHMARK(BM_ScalarColour<&ScalarHSV2RGB>)->Name("HSV2RGB/scalar");

	std::vector<float>	Temperatures()
	{
		// Runs from 500 to 82340 in steps of 80, so the first 6 lanes fall below the scalar
		// version's lower clamp and the last 30 above its upper one.
		std::vector<float>	t(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			t[i] = 500.0f + 80.0f * float(i);
		return t;
	}

	void	BM_BlackbodyPacked(benchmark::State &state)
	{
		const std::vector<float>	in = Temperatures();
		std::vector<CFloat3>		out(kLanes);
		for (auto _ : state)
		{
			CPUFn::_FnMathsBlackbody(TStridedMemoryView<CFloat3>(out.data(), kLanes), TStridedMemoryView<const float>(in.data(), kLanes));
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_BlackbodyPacked)->Name("Blackbody/packed");

	void	BM_BlackbodyScalar(benchmark::State &state)
	{
		const std::vector<float>	in = Temperatures();
		std::vector<CFloat3>		out(kLanes);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
				out[i] = ScalarBlackbody(in[i]);
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_BlackbodyScalar)->Name("Blackbody/scalar");

	//--------------------------------------------------------------------------
	// Integers: one benchmark per build.

	constexpr u64	kWide = CPU::FeatureBit(CPU::Feature_BMI2) | CPU::FeatureBit(CPU::Feature_CLMUL) | CPU::FeatureBit(CPU::Feature_AVX2_Gather) |
						   CPU::FeatureBit(CPU::Feature_AVX2) | CPU::FeatureBit(CPU::Feature_AVX_Path);

	// The enabled features for one benchmark; false when the build cannot run here.
	class CBuildScope
	{
	public:
		CBuildScope(u64 drop, u32 required)
		{
			// If the boot fails the pointer stays null, m_Ok stays false and the destructor has
			// nothing to restore.
			m_Caps = QwBench::BootKernel() ? CPU::MutableCaps() : nullptr;
			if (m_Caps == nullptr)
				return;
			m_Saved = m_Caps->m_EnabledFeatures;
			// Bits are only removed from what was enabled, so a feature the processor lacks is
			// never switched on.
			m_Caps->SetEnabledFeatures(m_Saved & ~drop, false);
			// kAny asks for nothing and passes at once. AVX2 has to pass a second test, because
			// having the feature is not enough for its path to be used.
			m_Ok = required == CPU::__MaxFeatures || (m_Caps->HasFeature(required) && (required != CPU::Feature_AVX2 || m_Caps->UseAVX2Path()));
		}
		~CBuildScope()
		{
			// The features are changed in place, so without this the benchmarks that follow would
			// run in the reduced build.
			if (m_Caps != nullptr)
				m_Caps->SetEnabledFeatures(m_Saved, false);
		}
		bool	m_Ok = false;

	private:
		CPU::CCaps	*m_Caps = nullptr;
		u64			m_Saved = 0;
	};

	struct SIntLanes
	{
		// Three integers per lane, enough for the widest input; calls with one or two components
		// read only the front of the array.
		SIntLanes() : m_In(kLanes * 3), m_Out(kLanes)
		{
			// A fixed seed gives every build and the bit loop the same input.
			u32	s = 0x12345678u;
			for (s32 &v : m_In)
			{
				s = s * 1664525u + 1013904223u;
				v = s32(s);
			}
		}
		std::vector<s32>	m_In;
		std::vector<s32>	m_Out;
	};

	void	BM_Build(benchmark::State &state, u64 drop, u32 required, void (*call)(SIntLanes &))
	{
		// Has to live until the loop is done, since its destructor puts the features back.
		CBuildScope	build(drop, required);
		if (!build.m_Ok)
		{
			state.SkipWithError("the processor lacks this build's instructions");
			return;
		}
		SIntLanes	l;
		for (auto _ : state)
		{
			call(l);
			benchmark::DoNotOptimize(l.m_Out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}

	void	ReverseBits32(SIntLanes &l)
	{
		CPUFn::_FnMathsReverseBits32(TStridedMemoryView<s32>(l.m_Out.data(), kLanes), TStridedMemoryView<const s32>(l.m_In.data(), kLanes));
	}
	void	MortonEncode2(SIntLanes &l)
	{
		// Reads the flat array as consecutive pairs: lane i takes integers 2i and 2i + 1.
		CPUFn::_FnMathsMortonEncode2(TStridedMemoryView<s32>(l.m_Out.data(), kLanes),
									 TStridedMemoryView<const CInt2>(reinterpret_cast<const CInt2*>(l.m_In.data()), kLanes));
	}
	void	MortonEncode3(SIntLanes &l)
	{
		CPUFn::_FnMathsMortonEncode3(TStridedMemoryView<s32>(l.m_Out.data(), kLanes),
									 TStridedMemoryView<const CInt3>(reinterpret_cast<const CInt3*>(l.m_In.data()), kLanes));
	}

	constexpr u32	kAny = CPU::__MaxFeatures;
	// A mask of features to drop, with the CLMUL bit taken out: passing it leaves CLMUL enabled
	// and the rest of kWide off. kNoBMI2 works the same way.
	const u64		kNoCLMUL = kWide & ~CPU::FeatureBit(CPU::Feature_CLMUL);
	const u64		kNoBMI2 = kWide & ~CPU::FeatureBit(CPU::Feature_BMI2);

	// The second argument is turned into text for the benchmark's name, so the slash is not a
	// division.
	BENCHMARK_CAPTURE(BM_Build, ReverseBits32/SSE2, kWide, kAny, &ReverseBits32);
	BENCHMARK_CAPTURE(BM_Build, ReverseBits32/AVX2, 0, CPU::Feature_AVX2, &ReverseBits32);
	BENCHMARK_CAPTURE(BM_Build, MortonEncode2/SSE2, kWide, kAny, &MortonEncode2);
	BENCHMARK_CAPTURE(BM_Build, MortonEncode2/PCLMULQDQ, kNoCLMUL, CPU::Feature_CLMUL, &MortonEncode2);
	BENCHMARK_CAPTURE(BM_Build, MortonEncode2/BMI2, kNoBMI2, CPU::Feature_BMI2, &MortonEncode2);
	BENCHMARK_CAPTURE(BM_Build, MortonEncode3/SSE2, kWide, kAny, &MortonEncode3);
	BENCHMARK_CAPTURE(BM_Build, MortonEncode3/BMI2, kNoBMI2, CPU::Feature_BMI2, &MortonEncode3);

	// The references: one bit per step.
	void	BM_BitLoop(benchmark::State &state, u32 components)
	{
		SIntLanes	l;
		// The bits taken from each component so that the result fits in 32: 2 * 16 = 32 and 3 * 10
		// = 30. Higher input bits are ignored, and the top two result bits stay 0 for three
		// components.
		const u32	bits = components == 1 ? 32 : (components == 2 ? 16 : 10);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				const u32	*c = reinterpret_cast<const u32*>(&l.m_In[i * components]);
				u32			r = 0;
				for (u32 b = 0; b < bits; ++b)
				{
					// With one component, bit 0 goes to bit 31. Otherwise bit b of component k
					// goes to bit components * b + k: the pair (3, 1) gives 1 + 2 from bit 0 and 4
					// from bit 1, so 7.
					if (components == 1)
						r |= ((c[0] >> b) & 1u) << (31 - b);
					else
						for (u32 k = 0; k < components; ++k)
							r |= ((c[k] >> b) & 1u) << (components * b + k);
				}
				l.m_Out[i] = s32(r);
			}
			benchmark::DoNotOptimize(l.m_Out.data());
			benchmark::ClobberMemory();
		}
		// An item is one lane whatever the number of components, as in BM_Build, so the rates can
		// be compared directly.
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK_CAPTURE(BM_BitLoop, ReverseBits32/bit_loop, 1u);
	BENCHMARK_CAPTURE(BM_BitLoop, MortonEncode2/bit_loop, 2u);
	BENCHMARK_CAPTURE(BM_BitLoop, MortonEncode3/bit_loop, 3u);
}
