// The "Generic SIMD" point kernels of every sampled format, and the BC1
// factor tables both kernel sets share.
#include "im_sampler_kernels.inl"

namespace Flarewisp
{
	namespace ImSampler
	{
		namespace
		{
			// Weights (w0, w1) per code and mode, rounded to float first.
			constexpr float	kW0[8] = { 1.0f, 1.0f, 0.0f, 0.0f, 2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.0f };
			constexpr float	kW1[8] = { 0.0f, 0.0f, 1.0f, 1.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.0f };

			constexpr SBC1Factors	MakeBC1Factors()
			{
				SBC1Factors	f{};
				for (u32 i = 0; i < 8; ++i)
				{
					const float	w0 = kW0[i], w1 = kW1[i];
					f.m_C0[i][0] = w0 / 63488.0f; f.m_C0[i][1] = w0 / 2016.0f; f.m_C0[i][2] = w0 / 31.0f; f.m_C0[i][3] = w0 / 255.0f;
					f.m_C1[i][0] = w1 / 63488.0f; f.m_C1[i][1] = w1 / 2016.0f; f.m_C1[i][2] = w1 / 31.0f; f.m_C1[i][3] = w1 / 255.0f;
				}
				return f;
			}

			constexpr const char	*kGenericName = "Generic SIMD";

			const SKernelSet	s_Sets[Slot_Count] = {
				MakeKernelSet<FBGRA8>(kGenericName), MakeKernelSet<FBGRA4>(kGenericName), MakeKernelSet<FBC1>(kGenericName),
				MakeLumKernelSet(kGenericName), MakeKernelSet<FFp32RGBA>(kGenericName), MakeKernelSet<FFp16RGBA>(kGenericName),
			};
		}

		const SBC1Factors	g_BC1Factors = MakeBC1Factors();

		const SKernelSet	*GenericKernels(u32 format)
		{
			const s32	slot = KernelSlot(format);
			return slot >= 0 ? &s_Sets[slot] : nullptr;
		}
	}
}
