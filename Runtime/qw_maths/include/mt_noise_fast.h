// Fast lattice value noise.
//
// CFastNoise3 holds 256 random lattice values in [-1, 1). A fixed permutation
// hashes every integer lattice point onto them, and the noise at a point
// blends the surrounding corner values with one of three curves. The noise is
// periodic with period 256 on every axis and lies in [-1, 1].
//
// - Eval1..Eval4: one float per input point over strided streams. The output
//   count is the number of evaluations; an input stride of 0 repeats the first
//   point, an output stride of 0 means exactly one output element. Packed,
//   16-byte aligned streams take a four-points-per-step path that gives the
//   same bits as the element path.
// - Sample3 / Sample3x4 / Gradient3 / Gradient3Cells: single-point 3D forms.
//   Sample3x4 evaluates four points with the corner values of p0's cell (the
//   curves extrapolate for points outside it).
//
// Every operation exists per curve, chosen at compile time by the template
// argument. Evaluation only reads the tables: any number of threads may
// evaluate one instance, but Reseed, copy assignment and the rotatable
// derived class's table updates must not overlap evaluations.
//
// Out of memory: the instance reads a shared all-zero table (the noise is 0
// everywhere), Valid() is false and table writes are skipped.
// Coordinates whose floor does not fit a signed 32-bit integer, and NaNs, give
// arbitrary values but never read outside the tables.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CAbstractRandomGenerator;

	enum class EFastNoiseInterpolation : u32
	{
		Linear,		// w(t) = t
		Cubic,		// w(t) = 3t^2 - 2t^3
		Quintic,	// w(t) = 6t^5 - 15t^4 + 10t^3
	};

	// A precomputed 3D lattice location: indices in [0, 255], fractions in [0, 1).
	struct SFastNoiseCell
	{
		CFloat4	m_Fraction;		// (x, y, z, unused)
		s32		m_X;
		u32		m_Y;
		u32		m_Z;
	};

	class CFastNoise3
	{
	public:
		static constexpr u32	kTableSize = 513;	// 256 values, repeated, then value 0 again

		// Fills the 256 values from the generator over [-1, 1) (one fill call); a
		// null generator leaves them at 0.
		explicit CFastNoise3(CAbstractRandomGenerator *generator);
		CFastNoise3(const CFastNoise3 &other);
		CFastNoise3	&operator = (const CFastNoise3 &other);
		virtual ~CFastNoise3();

		// Refills the values when a generator is given, then rewraps the table.
		virtual void	Reseed(CAbstractRandomGenerator *generator);

		bool			Valid() const { return m_Values != _ZeroTable(); }
		const float		*Values() const { return m_Values; }

		template<EFastNoiseInterpolation _I> void	Eval1(const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in) const;
		template<EFastNoiseInterpolation _I> void	Eval2(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat2> &in) const;
		template<EFastNoiseInterpolation _I> void	Eval3(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat3> &in) const;
		template<EFastNoiseInterpolation _I> void	Eval4(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat4> &in) const;

		template<EFastNoiseInterpolation _I> float		Sample3(const CFloat4 &p) const;
		template<EFastNoiseInterpolation _I> CFloat4	Sample3x4(const CFloat4 &p0, const CFloat4 &p1, const CFloat4 &p2, const CFloat4 &p3) const;
		template<EFastNoiseInterpolation _I> CFloat4	Gradient3(const CFloat4 &p) const;
		// One gradient per cell record into out (which must hold cells.Count() elements).
		// The indices are masked to 8 bits, so a bad record cannot read outside the table.
		template<EFastNoiseInterpolation _I> void		Gradient3Cells(const TMemoryView<const SFastNoiseCell> &cells, const TMemoryView<CFloat4> &out) const;

		// The cell record of a point: indices reduced to 0..255, fractions in [0, 1).
		static SFastNoiseCell	MakeCell(const CFloat4 &p);

	protected:
		// Copies entries 0..255 to 256..511 and entry 0 to 512.
		void			_WrapTable();
		float			*_MutableValues() { return Valid() ? m_Values : nullptr; }
		static float	*_ZeroTable();

		float	*m_Values;
	};

	// The constant 513-entry lattice permutation (the classic 256-entry
	// permutation of improved gradient noise, repeated, then entry 0 again).
	const u32	*FastNoisePermutation();
}
