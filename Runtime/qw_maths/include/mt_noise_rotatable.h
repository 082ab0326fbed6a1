// Animated fast noise and multi-octave vector noise.
//
// CRotatableFastNoise3 makes every lattice value of CFastNoise3 the sine of an
// angle turning at its own speed: value k = sin(speed[k] * time + phase[k]),
// or sin(phase[k] + 2 pi time) in fixed-speed mode. Speeds spread over
// [2 pi - pi r, 2 pi + pi r) for the spread r (default 0.2); a spread below
// 0.00001 selects fixed mode, where the field repeats every time unit. At time
// 0 the table holds the values drawn at construction.
//
// TVector3Noise<T> adds an octave table (frequency, amplitude; at most 24) and
// a finite-difference step, and evaluates a three-channel vector field, its
// curl and a forward-difference gradient of the second channel.
//
// Threads: SetTime, SetSpeedRange, ReseedSpeeds, ResetPhases and Reseed
// rewrite the table, so an instance that is animated is owned by one thread
// at a time; evaluations may run together on one instance. Code that animates
// noise for several threads keeps one instance per thread slot (see
// NoiseThreadSlot).
//
// Out of memory for the phase block: the instance keeps its table but never
// animates it (SetTime and the speed operations do nothing), Valid() is false.
#pragma once

#include "mt_noise_fast.h"

namespace Flarewisp
{
	class CRotatableFastNoise3 : public CFastNoise3
	{
	public:
		static constexpr float	kPi = 3.1415927f;
		static constexpr float	kTwoPi = 6.2831855f;
		static constexpr float	kMinSpeedRange = 0.00001f;

		// Draws the values, then the speeds from the same generator; phases so that
		// time 0 gives the drawn values. A null generator gives zero values and
		// speeds at the middle of the range.
		explicit CRotatableFastNoise3(CAbstractRandomGenerator *generator);
		CRotatableFastNoise3(const CRotatableFastNoise3 &other);
		CRotatableFastNoise3	&operator = (const CRotatableFastNoise3 &other);
		~CRotatableFastNoise3() override;

		// New values (when a generator is given), new speeds, phases reset. The time
		// and the fixed-speed mode are kept.
		void	Reseed(CAbstractRandomGenerator *generator) override;

		// Speeds over [2 pi - pi r, 2 pi + pi r) from the generator, or all at the
		// middle without one. The fixed-speed mode is kept.
		void	ReseedSpeeds(CAbstractRandomGenerator *generator);
		// Phases whose sines give the current table (odd entries start the other way).
		void	ResetPhases();
		// Below 0.00001: fixed mode, nothing else changes. Otherwise variable mode,
		// speeds remapped from the previous spread onto the new one.
		void	SetSpeedRange(float range);
		// Recomputes the table for time t; nothing when t equals the current time.
		void	SetTime(float t);

		bool			Valid() const { return CFastNoise3::Valid() && m_Phases != nullptr; }
		const float		*Phases() const { return m_Phases; }
		const float		*Speeds() const { return m_Speeds; }
		bool			FixedSpeed() const { return m_FixedSpeed; }
		float			SpeedRange() const { return m_SpeedRange; }
		float			Time() const { return m_Time; }

	private:
		bool	_AllocPhases();
		void	_CopyState(const CRotatableFastNoise3 &other);

		float	*m_Phases;			// 256 phases then 256 speeds, one 64-byte aligned block
		float	*m_Speeds;
		bool	m_FixedSpeed;
		float	m_SpeedRange;
		float	m_Time;
	};

	// Per-channel offsets of the vector form.
	extern const CFloat4	g_VectorNoiseChannelOffsets[3];

	template<typename T>
	class TVector3Noise : public T
	{
	public:
		static constexpr u32	kMaxOctaves = 24;

		explicit TVector3Noise(CAbstractRandomGenerator *generator)
		:	T(generator)
		,	m_GradientStep(0.0001f)
		,	m_GradientScale(5000.0f)
		,	m_OctaveCount(1)
		{
			m_Octaves[0] = CFloat2(1.0f, 1.0f);
		}

		u32				OctaveCount() const { return m_OctaveCount; }
		const CFloat2	&Octave(u32 i) const { return m_Octaves[i]; }
		float			GradientStep() const { return m_GradientStep; }
		float			GradientScale() const { return m_GradientScale; }

		// (frequency, amplitude) pairs; more than kMaxOctaves are cut off.
		void	SetOctaves(const TMemoryView<const CFloat2> &octaves)
		{
			const u32	count = octaves.Count() < kMaxOctaves ? octaves.Count() : kMaxOctaves;
			for (u32 i = 0; i < count; ++i)
				m_Octaves[i] = octaves.Data()[i];
			m_OctaveCount = count;
		}

		// Channel c = sum over octaves of amplitude * noise(frequency * p + offset c).
		template<EFastNoiseInterpolation _I>
		CFloat4	SampleVector(const CFloat4 &p) const
		{
			float	acc[3] = { 0.0f, 0.0f, 0.0f };
			for (u32 o = 0; o < m_OctaveCount; ++o)
			{
				const float	freq = m_Octaves[o].x();
				const float	amp = m_Octaves[o].y();
				for (u32 c = 0; c < 3; ++c)
					acc[c] += amp * this->template Sample3<_I>(_Scaled(p, freq, g_VectorNoiseChannelOffsets[c]));
			}
			return CFloat4(acc[0], acc[1], acc[2], 0.0f);
		}

		// Curl of the vector form, from the analytic gradients of the three channels.
		template<EFastNoiseInterpolation _I>
		CFloat4	Curl(const CFloat4 &p) const
		{
			float	g[3][3] = {};	// g[channel][axis]
			for (u32 o = 0; o < m_OctaveCount; ++o)
			{
				const float		freq = m_Octaves[o].x();
				const float		ampFreq = m_Octaves[o].y() * freq;
				SFastNoiseCell	cells[3];
				CFloat4			grads[3];
				for (u32 c = 0; c < 3; ++c)
					cells[c] = _Cell(_Scaled(p, freq, g_VectorNoiseChannelOffsets[c]));
				this->template Gradient3Cells<_I>(TMemoryView<const SFastNoiseCell>(cells, 3), TMemoryView<CFloat4>(grads, 3));
				for (u32 c = 0; c < 3; ++c)
					for (u32 a = 0; a < 3; ++a)
						g[c][a] += ampFreq * grads[c][a];
			}
			return CFloat4(g[2][1] - g[1][2], g[0][2] - g[2][0], g[1][0] - g[0][1], 0.0f);
		}

		// Forward-difference gradient of channel 1, with the step 2 * GradientStep().
		template<EFastNoiseInterpolation _I>
		CFloat4	ForwardGradientChannel1(const CFloat4 &p) const
		{
			const float	step = m_GradientStep * 2.0f;
			CFloat4		acc(0.0f);
			for (u32 o = 0; o < m_OctaveCount; ++o)
			{
				const float		freq = m_Octaves[o].x();
				const float		ampFreq = m_Octaves[o].y() * freq;
				const CFloat4	q = _Scaled(p, freq, g_VectorNoiseChannelOffsets[1]);
				const CFloat4	v = this->template Sample3x4<_I>(q,
												CFloat4(q.x() + step, q.y(), q.z(), 0.0f),
												CFloat4(q.x(), q.y() + step, q.z(), 0.0f),
												CFloat4(q.x(), q.y(), q.z() + step, 0.0f));
				for (u32 a = 0; a < 3; ++a)
					acc[a] += ampFreq * ((v[a + 1] - v[0]) * m_GradientScale);
			}
			acc[3] = 0.0f;
			return acc;
		}

	private:
		static CFloat4	_Scaled(const CFloat4 &p, float freq, const CFloat4 &offset)
		{
			return CFloat4(p.x() * freq + offset.x(), p.y() * freq + offset.y(), p.z() * freq + offset.z(), 0.0f);
		}

		static SFastNoiseCell	_Cell(const CFloat4 &q) { return CFastNoise3::MakeCell(q); }

		float	m_GradientStep;		// half the forward-difference step
		float	m_GradientScale;	// 1 / (2 * m_GradientStep)
		u32		m_OctaveCount;
		CFloat2	m_Octaves[kMaxOctaves];
	};

	// The per-thread-slot rule of animated noise owners: slot id + 1 for kernel
	// thread ids 0 to 255, slot 0 for any other id (invalid or larger).
	static constexpr u32	kNoiseThreadSlotCount = 257;
	inline u32	NoiseThreadSlot(u32 kernelThreadId) { return kernelThreadId < 256 ? kernelThreadId + 1 : 0; }
}
