// The random functions' table.
#include "ps_scripts_cpu.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// The curve form called without a particle context: the sampler
				// then uses its default curve.
				void	_FnMathsVrandParamCDF_NoContext(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &radiusA,
														const TStridedMemoryView<const float> &radiusB, const CParticleSamplerCPU_Curve *curve,
														const CParticleRandomContext *random)
				{
					// Hands on the arguments unchanged and adds a null context. A separate
					// function is needed because the table binds a signature, and this one has no
					// context parameter.
					_FnMathsVrandParamCDF(result, radiusA, radiusB, curve, random, nullptr);
				}
			}

			// The returned view points into a function-local static array, which is built on the
			// first call and lives until the program ends, so callers may keep the view.
			TMemoryView<const SFunctionEntry>	RandomFunctionEntries()
			{
				// The two samplerCurve1 names differ in the _pCtxI suffix alone. The one without
				// it has to bind the wrapper, since its argument list carries no particle context.
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "rand_float_float_RandCtx", Bind(&_FnMathsRand1) },
					{ "", "rand_float2_float2_RandCtx", Bind(&_FnMathsRand2) },
					{ "", "rand_float3_float3_RandCtx", Bind(&_FnMathsRand3) },
					{ "", "rand_float4_float4_RandCtx", Bind(&_FnMathsRand4) },
					{ "", "vrand_RandCtx", Bind(&_FnMathsVrand) },
					{ "", "vrand_float_float_RandCtx", Bind(&_FnMathsVrandParam) },
					{ "", "vrand_float_float_samplerCurve1_RandCtx", Bind(&_FnMathsVrandParamCDF_NoContext) },
					{ "", "vrand_float_float_samplerCurve1_RandCtx_pCtxI", Bind(&_FnMathsVrandParamCDF) },
					{ "", "madd_loop_int_int_int_int", Bind(&_FnMathsMaddLoop) },
				};
				// The count is derived from the array, so a new entry needs no second edit.
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			bool	RegisterRandomFunctions() { return RegisterFunctionTable(RandomFunctionEntries()); }
		}
	}
}
