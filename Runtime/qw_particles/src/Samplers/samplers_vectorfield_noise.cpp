// Procedural turbulence: the fractal potential, its channel gradients, the
// curl mix and the cheap forward-difference flow, over a per-thread noise.
#include "ps_samplers_vectorfield.h"

namespace Flarewisp
{
	namespace VectorFieldNoise
	{
		namespace
		{
			// Octaves per batched gradient call (three lattice points each).
			static constexpr u32	kOctaveBatch = 4;

			// The offset is added after the scaling, so a channel's shift in the lattice is the
			// same at every octave: p.x 3, frequency 2 and offset 5 give 11, not 16.
			QW_FORCEINLINE CFloat4	Scaled(const CFloat4 &p, float frequency, const CFloat4 &offset)
			{
				return CFloat4(p.x() * frequency + offset.x(), p.y() * frequency + offset.y(), p.z() * frequency + offset.z(), 0.0f);
			}

			// Each Jacobian row is the gradient of one potential channel, so j2.y() is the change
			// of channel 2 along y. Swapping rows and components here would flip or mix the curl's
			// axes.
			template<EFastNoiseInterpolation _I>
			CFloat4	Curl(const CNoise &noise, const CFloat4 &p)
			{
				CFloat4	j0, j1, j2;
				SampleJacobian<_I>(noise, p, j0, j1, j2);
				return CFloat4(j2.y() - j1.z(), j0.z() - j2.x(), j1.x() - j0.y(), 0.0f);
			}

			template<EFastNoiseInterpolation _I>
			CFloat4	Turbulence(const CNoise &noise, const STurbulenceSettings &settings, const CFloat4 &p)
			{
				// The cheap path leaves before the mix, so the flow and divergence factors have no
				// effect on it.
				if (settings.m_FastFakeFlow)
					return SampleFakeFlow<_I>(noise, p);
				const CFloat4	curl = Curl<_I>(noise, p);
				const CFloat4	twoCurl(2.0f * curl.x(), 2.0f * curl.y(), 2.0f * curl.z(), 0.0f);
				// With factors of exactly 1 and 0 the mix below would add nothing to the doubled
				// curl, so the second walk over the octaves for the potential is skipped.
				if (settings.m_FlowFactor == 1.0f && settings.m_DivergenceFactor == 0.0f)
					return twoCurl;
				const CFloat4	potential = SamplePotential<_I>(noise, p);
				const float		flow = settings.m_FlowFactor;
				const float		divergence = settings.m_DivergenceFactor;
				// With flow 0.5, divergence 2, a doubled curl x of 4 and a potential x of 1, the
				// result's x is 0.5 * 4 + 2 * 1 = 4.
				return CFloat4(flow * twoCurl.x() + divergence * potential.x(),
							   flow * twoCurl.y() + divergence * potential.y(),
							   flow * twoCurl.z() + divergence * potential.z(), 0.0f);
			}
		}

		// The three channels read one noise at three different offsets, and each octave holds its
		// frequency in x and its amplitude in y. With no octaves the potential is zero.
		template<EFastNoiseInterpolation _I>
		CFloat4	SamplePotential(const CNoise &noise, const CFloat4 &p)
		{
			float	sum[3] = { 0.0f, 0.0f, 0.0f };
			for (u32 i = 0; i < noise.OctaveCount(); ++i)
			{
				const CFloat2	&octave = noise.Octave(i);
				for (u32 c = 0; c < 3; ++c)
					sum[c] = noise.template Sample3<_I>(Scaled(p, octave.x(), g_VectorNoiseChannelOffsets[c])) * octave.y() + sum[c];
			}
			return CFloat4(sum[0], sum[1], sum[2], 0.0f);
		}

		// The rows are summed octave by octave, each gradient weighted by the octave's amplitude.
		// p must not be one of the outputs, since those are cleared before p is read.
		template<EFastNoiseInterpolation _I>
		void	SampleJacobian(const CNoise &noise, const CFloat4 &p, CFloat4 &outJ0, CFloat4 &outJ1, CFloat4 &outJ2)
		{
			CFloat4	*j[3] = { &outJ0, &outJ1, &outJ2 };
			for (u32 c = 0; c < 3; ++c)
				*j[c] = CFloat4(0.0f);
			const u32	octaves = noise.OctaveCount();
			SFastNoiseCell	cells[3 * kOctaveBatch];
			CFloat4			gradients[3 * kOctaveBatch];
			for (u32 first = 0; first < octaves; first += kOctaveBatch)
			{
				// The last batch may be short: six octaves run as 4 and then 2, filling 12 and
				// then 6 cells. The views below are cut to 3 * count, so cells left over from the
				// batch before are not evaluated again.
				const u32	count = octaves - first < kOctaveBatch ? octaves - first : kOctaveBatch;
				// Cells lie octave by octave, so octave 1 of the batch, channel 2 is at index 5.
				// The loop that reads the gradients back relies on the same layout.
				for (u32 k = 0; k < count; ++k)
					for (u32 c = 0; c < 3; ++c)
						cells[3 * k + c] = CFastNoise3::MakeCell(Scaled(p, noise.Octave(first + k).x(), g_VectorNoiseChannelOffsets[c]));
				noise.template Gradient3Cells<_I>(TMemoryView<const SFastNoiseCell>(cells, 3 * count), TMemoryView<CFloat4>(gradients, 3 * count));
				for (u32 k = 0; k < count; ++k)
				{
					const float	amplitude = noise.Octave(first + k).y();
					for (u32 c = 0; c < 3; ++c)
					{
						CFloat4			&dst = *j[c];
						const CFloat4	&g = gradients[3 * k + c];
						dst = CFloat4(amplitude * g.x() + dst.x(), amplitude * g.y() + dst.y(), amplitude * g.z() + dst.z(), 0.0f);
					}
				}
			}
		}

		// This takes differences of a single channel, the one at offset 1, where the curl needs
		// the gradients of all three.
		template<EFastNoiseInterpolation _I>
		CFloat4	SampleFakeFlow(const CNoise &noise, const CFloat4 &p)
		{
			// The step is applied to p before the octave's frequency, so it spans more of the
			// lattice at higher frequencies.
			const float		h = 2.0f * noise.GradientStep();
			const CFloat4	points[4] =
			{
				p,
				CFloat4(p.x() + h, p.y(), p.z(), 0.0f),
				CFloat4(p.x(), p.y() + h, p.z(), 0.0f),
				CFloat4(p.x(), p.y(), p.z() + h, 0.0f),
			};
			float	s[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			for (u32 i = 0; i < noise.OctaveCount(); ++i)
			{
				const CFloat2	&octave = noise.Octave(i);
				const CFloat4	&o = g_VectorNoiseChannelOffsets[1];
				const CFloat4	v = noise.template Sample3x4<_I>(Scaled(points[0], octave.x(), o), Scaled(points[1], octave.x(), o),
																 Scaled(points[2], octave.x(), o), Scaled(points[3], octave.x(), o));
				for (u32 k = 0; k < 4; ++k)
					s[k] = v[k] * octave.y() + s[k];
			}
			const float	scale = noise.GradientScale();
			// Each axis is its shifted sum minus the unshifted one: sums of 1, 3, 0 and 1 with a
			// scale of 0.5 give (1, -0.5, 0).
			return CFloat4(scale * (s[1] - s[0]), scale * (s[2] - s[0]), scale * (s[3] - s[0]), 0.0f);
		}

		// Turns the run-time interpolator number into a template argument once per point. Any
		// number above 2 returns false and leaves out unwritten.
		bool	TurbulenceVector(const CNoise &noise, const STurbulenceSettings &settings, const CFloat4 &p, CFloat4 &out)
		{
			switch (settings.m_Interpolator)
			{
			case 0:		out = Turbulence<EFastNoiseInterpolation::Linear>(noise, settings, p); return true;
			case 1:		out = Turbulence<EFastNoiseInterpolation::Cubic>(noise, settings, p); return true;
			case 2:		out = Turbulence<EFastNoiseInterpolation::Quintic>(noise, settings, p); return true;
			default:	return false;
			}
		}

#define	QW_VF_NOISE_INSTANTIATE(_I) \
		template CFloat4	SamplePotential<_I>(const CNoise &, const CFloat4 &); \
		template void		SampleJacobian<_I>(const CNoise &, const CFloat4 &, CFloat4 &, CFloat4 &, CFloat4 &); \
		template CFloat4	SampleFakeFlow<_I>(const CNoise &, const CFloat4 &);
		// The template bodies exist only in this source file, so callers elsewhere link against
		// these instantiations. A new interpolator needs a line here as well as a case in the
		// switch above.
		QW_VF_NOISE_INSTANTIATE(EFastNoiseInterpolation::Linear)
		QW_VF_NOISE_INSTANTIATE(EFastNoiseInterpolation::Cubic)
		QW_VF_NOISE_INSTANTIATE(EFastNoiseInterpolation::Quintic)
#undef	QW_VF_NOISE_INSTANTIATE
	}
}
