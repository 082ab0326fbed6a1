// The noise functions: the stateless gradient noise and its gradient, and the
// process-wide fast lattice noise. Each hands its views, unchanged, to the
// generator, which reads the position at its stride and writes every lane.
#include "ps_scripts_cpu_maths.h"

#include "eu_noise.h"
#include "kr_profiler_scope.h"
#include "mt_noise_simplex.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Without the shared noise (the library is not started) the
				// result is 0 rather than whatever the storage held.
				void	WriteZeros(const TStridedMemoryView<float> &result)
				{
					// With stride 0 all lanes share one element, so n drops to the smaller of
					// Count and 1: a count of 100 writes a single zero, and a count of 0 writes
					// nothing and leaves the storage untouched.
					const u32	n = result.Stride() == 0 ? (result.Count() < 1 ? result.Count() : 1u) : result.Count();
					for (u32 i = 0; i < n; ++i)
						result[i] = 0.0f;
				}

				// The evaluator is a template argument, so each wrapper picks its member function
				// at compile time and no pointer is passed at run time. P has to be the position
				// type of that member's own signature, since a pointer to a member with another
				// view type does not match the parameter; the result is one float per lane
				// whatever P is.
				template<typename P, void (CFastNoise3::*kEval)(const TStridedMemoryView<float> &, const TStridedMemoryView<const P> &) const>
				QW_FORCEINLINE void	FastNoise(const TStridedMemoryView<float> &result, const TStridedMemoryView<const P> &p)
				{
					// The instance is read once into a local, so the null test and the call below
					// work on the same pointer.
					const CFastNoise3	*noise = SharedFastNoise::Instance();
					if (noise == nullptr)
						WriteZeros(result);
					else
						(noise->*kEval)(result, p);
				}
			}

			// One profiler scope covers the whole batch rather than a lane, here and in the
			// functions below. The result is one float per lane for each position dimension.
			void	_FnMathsNoise1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoise1", 1.0f, 0.0f, 0.8f, 1.0f, 0);
				Noise::Noise1(result, p);
			}

			void	_FnMathsNoise2(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat2> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoise2", 1.0f, 0.0f, 0.8f, 1.0f, 0);
				Noise::Noise2(result, p);
			}

			void	_FnMathsNoise3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat3> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoise3", 1.0f, 0.0f, 0.8f, 1.0f, 0);
				Noise::Noise3(result, p);
			}

			void	_FnMathsNoise4(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat4> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoise4", 1.0f, 0.0f, 0.8f, 1.0f, 0);
				Noise::Noise4(result, p);
			}

			// A position with one component has a single partial derivative, so this result stays
			// a plain float.
			void	_FnMathsNoiseDerivative1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoiseDerivative1", 1.0f, 0.2f, 1.0f, 1.0f, 0);
				Noise::NoiseDerivative1(result, p);
			}

			// From two dimensions up the result record is as wide as the position record, one
			// partial derivative per axis, so a caller has to size the result storage by the
			// position type.
			void	_FnMathsNoiseDerivative2(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoiseDerivative2", 1.0f, 0.2f, 1.0f, 1.0f, 0);
				Noise::NoiseDerivative2(result, p);
			}

			void	_FnMathsNoiseDerivative3(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoiseDerivative3", 1.0f, 0.2f, 1.0f, 1.0f, 0);
				Noise::NoiseDerivative3(result, p);
			}

			void	_FnMathsNoiseDerivative4(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsNoiseDerivative4", 1.0f, 0.2f, 1.0f, 1.0f, 0);
				Noise::NoiseDerivative4(result, p);
			}

			// Unlike the Noise functions above, the fast variants depend on the shared instance
			// and give zeros while there is none. The interpolation is fixed here as a template
			// argument, so another one would need its own binding.
			void	_FnMathsFastNoise1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsFastNoise1", 1.0f, 0.0f, 1.0f, 1.0f, 0);
				FastNoise<float, &CFastNoise3::Eval1<EFastNoiseInterpolation::Quintic>>(result, p);
			}

			void	_FnMathsFastNoise2(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat2> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsFastNoise2", 1.0f, 0.0f, 1.0f, 1.0f, 0);
				FastNoise<CFloat2, &CFastNoise3::Eval2<EFastNoiseInterpolation::Quintic>>(result, p);
			}

			void	_FnMathsFastNoise3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat3> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsFastNoise3", 1.0f, 0.0f, 1.0f, 1.0f, 0);
				FastNoise<CFloat3, &CFastNoise3::Eval3<EFastNoiseInterpolation::Quintic>>(result, p);
			}

			void	_FnMathsFastNoise4(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat4> &p)
			{
				QW_PROFILE_SCOPE_COLOR("_FnMathsFastNoise4", 1.0f, 0.0f, 1.0f, 1.0f, 0);
				FastNoise<CFloat4, &CFastNoise3::Eval4<EFastNoiseInterpolation::Quintic>>(result, p);
			}

		}
	}
}
