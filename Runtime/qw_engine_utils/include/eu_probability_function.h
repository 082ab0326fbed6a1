// One-dimensional probability tables for importance sampling.
//
// From n non-negative weights, a table turns uniform random numbers into an
// element index chosen with probability proportional to its weight.
//
// - Cumulative table (CProbabilityFunction1D, whose storage lives with the
//   maths types): n + 1 values c[0..n], c[0] = 0, c[n] = 1.0 exactly, element
//   k owning (c[k], c[k+1]]. Weights below the minimum weight (and NaNs) are
//   dropped: their interval is empty, so they are never drawn, and the table
//   is then not uniform. Its state word is the uniform flag (1 when every
//   element is equally likely), its extra word the caller's user value.
//   Search it with SampleCumulative.
// - Alias table (CProbabilityFunction1D_O1): constant-time draws from two
//   uniform numbers and one comparison.
//
// Weights come from weight sources, so callers can stream them from images
// or meshes: a cumulative set-up reads exactly n weights from its functor in
// every path, so one functor can feed several tables back to back.
//
// Failures leave an empty table (no entries, total 0, uniform) and return
// false. Tables are built on one thread and then read by any number.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_probability_storage.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Weight sources

	struct SImportanceFunctor
	{
		virtual ~SImportanceFunctor() {}
		virtual float	Next() = 0;		// the next weight; advances
	};

	struct SLinearImportanceFunctor : public SImportanceFunctor
	{
		const float	*m_Weights;
		u32			m_Index;

		explicit SLinearImportanceFunctor(const float *weights) : m_Weights(weights), m_Index(0) {}
		float	Next() override { return m_Weights[m_Index++]; }
	};

	// A bound next-weight callback: the state lives in the object.
	struct SNextWeightCallback
	{
		typedef float	(*FNext)(void *object);
		void	*m_Object = nullptr;
		FNext	m_Next = nullptr;

		float	operator () () const { return m_Next(m_Object); }
		bool	Valid() const { return m_Next != nullptr; }
	};

	// Callback state that always returns the float it points to.
	struct SConstantWeight
	{
		const float	*m_Value;
		static float	Next(void *self) { return *static_cast<SConstantWeight *>(self)->m_Value; }
		SNextWeightCallback	Callback() { return { this, &Next }; }
	};

	// Callback state that walks a float array.
	struct SLinearWeights
	{
		const float	*m_Weights;
		u32			m_Index = 0;
		static float	Next(void *self) { SLinearWeights *s = static_cast<SLinearWeights *>(self); return s->m_Weights[s->m_Index++]; }
		SNextWeightCallback	Callback() { return { this, &Next }; }
	};

	// A batched weight source: fills the whole view from the start offset and
	// returns the float sum of what it wrote.
	struct SBatchedWeightSource
	{
		typedef float	(*FConsume)(void *object, u32 startOffset, const TMemoryView<float> &weights);
		void		*m_Object = nullptr;
		FConsume	m_Consume = nullptr;

		float	operator () (u32 startOffset, const TMemoryView<float> &weights) const { return m_Consume(m_Object, startOffset, weights); }
	};

	//----------------------------------------------------------------------------
	// Cumulative table

	namespace ProbabilityFunction1D
	{
		// Builds the plain cumulative table over n weights read from the functor.
		// The spread threshold is accepted for callers that pass one; it has no
		// effect on the plain layout. A non-finite sum gives the uniform table
		// over n with total n. False only when storage cannot be allocated.
		bool	Setup(CProbabilityFunction1D &table, u32 n, SImportanceFunctor *functor, float threshold, float minWeight);
		// Copies the values only (not total, state or user value).
		bool	CopyFrom(CProbabilityFunction1D &table, const CProbabilityFunction1D &other);
		// The whole table: values, total, state, user value and storage mode.
		bool	CopyWhole(CProbabilityFunction1D &table, const CProbabilityFunction1D &other);
		// Installs the storage of `storage` with the given flag and total; `storage`
		// receives the old storage, empty.
		void	Swap(CProbabilityFunction1D &table, CProbabilityFunction1D &storage, bool uniform, float total);

		inline bool	IsUniform(const CProbabilityFunction1D &table) { return table.State() != 0; }
		inline void	SetUniform(CProbabilityFunction1D &table, bool uniform) { table.SetState(uniform ? 1u : 0u); }
		inline u32	UserValue(const CProbabilityFunction1D &table) { return table.Extra(); }
		inline void	SetUserValue(CProbabilityFunction1D &table, u32 value) { table.SetExtra(value); }

		// Element k with c[k] < u <= c[k+1], u clamped into [0.000001, 0.999999].
		// CGuid::INVALID for a table with fewer than two values.
		u32		SampleCumulative(const CProbabilityFunction1D &table, float u);
	}

	//----------------------------------------------------------------------------
	// Alias table

	struct SAliasEntry
	{
		float	m_Probability;
		u32		m_Alias;
	};

	// Scratch buffers a caller keeps across alias set-ups to avoid reallocating.
	class CProbabilityFunctionScratch : public CNonCopyable
	{
	public:
		~CProbabilityFunctionScratch();
		void	*Reserve(u32 which, u64 bytes);	// which: 0 or 1; null when out of memory
	private:
		void	*m_Data[2] = { nullptr, nullptr };
		u64		m_Bytes[2] = { 0, 0 };
	};

	class CProbabilityFunction1D_O1 : public CNonCopyable
	{
	public:
		CProbabilityFunction1D_O1() = default;
		~CProbabilityFunction1D_O1() { _Free(); }

		// Vose alias table over n weights. n = 0 gives an empty table and true.
		// A non-finite weight sum or an allocation failure gives an empty table
		// and false.
		bool	Setup(u32 n, const SBatchedWeightSource &source, CProbabilityFunctionScratch *scratch = nullptr);
		bool	Setup(u32 n, const SNextWeightCallback &next, CProbabilityFunctionScratch *scratch = nullptr);
		// False for n = 0.
		bool	SetupUniform(u32 n, float weight);
		void	Clear();
		void	MoveFrom(CProbabilityFunction1D_O1 &other);
		// Copies entries, total, count vector, uniform flag and user value.
		bool	CopyFrom(const CProbabilityFunction1D_O1 &other);
		// Exchanges the entry storage with `storage`, then sets flag and total.
		void	Swap(CProbabilityFunction1D_O1 &storage, bool uniform, float total);
		// Storage for n entries for a reader to fill (MutableEntries) before it
		// hands them over with Swap; their contents are left undefined. False
		// (and an empty table) when out of memory.
		bool	PrepareEntries(u32 n);
		SAliasEntry			*MutableEntries() { return m_Entries; }

		// i = integer part of u0 * count; i when u1 < probability[i], else alias[i].
		u32		Sample(float u0, float u1) const;

		const SAliasEntry	*Entries() const { return m_Entries; }
		u32					Count() const { return m_Count; }
		float				Total() const { return m_Total; }
		bool				Uniform() const { return m_Uniform; }
		u32					UserValue() const { return m_UserValue; }
		void				SetUserValue(u32 value) { m_UserValue = value; }
		// The packing a file writer uses (EProbabilityStorage); Clear keeps it.
		u32					StorageMode() const { return m_StorageMode; }
		void				SetStorageMode(u32 mode) { m_StorageMode = mode; }
		const float			*CountVector() const { return m_CountVector; }

	private:
		bool	_Reserve(u32 n);
		void	_Free();
		void	_SetCountVector(u32 n);

		SAliasEntry	*m_Entries = nullptr;
		u32			m_Count = 0;
		u32			m_Capacity = 0;
		float		m_Total = 0.0f;
		alignas(16) float	m_CountVector[16] = {};
		bool		m_Uniform = true;
		u32			m_UserValue = 0;
		u32			m_StorageMode = ProbabilityStorage_F32;
	};
}
