// Storage of the one-dimensional probability function, and the two array
// routines its sampling tables are built with.
//
// - CProbabilityFunction1D owns a 16-byte aligned float array (a cumulative
//   table), its total weight and a state word that set-up and sampling code
//   give their own meaning, and the storage mode a file writer packs its
//   values in (EProbabilityStorage; Clear keeps it, MoveFrom carries it).
// - BuildCumulativeRangeTree gives every node of an implicit binary tree of
//   weighted elements (breadth-first: node i has children 2i + 1 and 2i + 2)
//   its interval on the cumulative weight axis, in in-order sequence, so the
//   tree becomes a search tree over [0, total).
// - ScaleFloatArray multiplies a float array in place; aligned and unaligned
//   data give the same bits, misaligned callers show up in the thread's
//   statistics counter 0.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	// How a table's values are packed when it is written to a file: 32-bit
	// floats, half floats or bytes (value * 256 truncated, read back / 255).
	enum EProbabilityStorage : u32
	{
		ProbabilityStorage_F32 = 0,
		ProbabilityStorage_F16 = 1,
		ProbabilityStorage_U8 = 2,
	};

	class CProbabilityFunction1D : public CNonCopyable
	{
	public:
		CProbabilityFunction1D() = default;
		~CProbabilityFunction1D() { Clear(); }

		// Frees the array; total 0, state word 1.
		void	Clear();
		// Entries (1 / n) * i for i < n, then 1.0; total weight * n. False for n = 0
		// (nothing changes) or when the array cannot grow.
		bool	SetupUniform(u32 n, float weight);
		// Sizes the array to `count` values, keeping those it holds; values past
		// them are not set. False (nothing changes) when the array cannot grow.
		bool	Resize(u32 count);
		// Takes the other's contents, total and state; the other ends cleared and
		// this object's former buffer is freed.
		void	MoveFrom(CProbabilityFunction1D &other);
		// This object takes the other's buffer and contents with the given state
		// and total; the other receives this object's former buffer, count 0.
		void	SwapBuffer(CProbabilityFunction1D &other, u32 state, float total);

		float		*Data() { return m_Data; }
		const float	*Data() const { return m_Data; }
		u32			Count() const { return m_Count; }
		u32			Capacity() const { return m_Capacity; }
		float		Total() const { return m_Total; }
		u32			State() const { return m_State; }
		u32			Extra() const { return m_Extra; }
		void		SetState(u32 state) { m_State = state; }
		void		SetExtra(u32 extra) { m_Extra = extra; }
		u32			StorageMode() const { return m_StorageMode; }
		void		SetStorageMode(u32 mode) { m_StorageMode = mode; }

	private:
		float	*m_Data = nullptr;
		u32		m_Count = 0;
		u32		m_Capacity = 0;
		float	m_Total = 0.0f;
		u32		m_State = 1;
		u32		m_Extra = 0;
		u32		m_StorageMode = ProbabilityStorage_F32;
	};

	// 8 bytes: a field the caller uses (carried, never read here) and the weight.
	struct SWeightedElement
	{
		u32		m_User;
		float	m_Weight;
	};
	static_assert(sizeof(SWeightedElement) == 8);

	// Fills range[2i] (start) and range[2i + 1] (end) for every node of the subtree
	// rooted at (position, level); *total runs along the in-order walk. Start with
	// position 0, level 0 and *total = 0. `ranges` must hold 2 * source.Count()
	// floats: it is not checked. Weights are used as they are.
	void	BuildCumulativeRangeTree(const TArray<SWeightedElement> &source, TArray<float> &ranges, u32 position, u32 level, float *total);
	void	BuildCumulativeRangeTree(const SWeightedElement *source, u32 count, float *ranges, u32 position, u32 level, float *total);

	// data[i] *= factor, one single-precision multiplication per element.
	void	ScaleFloatArray(float *data, u32 count, float factor);
}
