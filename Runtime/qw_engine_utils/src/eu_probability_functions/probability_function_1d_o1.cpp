// Alias tables: constant-time draws (Vose's construction).
#include "eu_probability_function.h"
#include "probability_common.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace ProbabilityInternal;

	namespace
	{
		// Adapts a next-weight callback into a batched source.
		struct SBatchedNextElementProbability
		{
			SNextWeightCallback	m_Next;

			// Fills the whole array in one call, drawing the weights in index order, and returns
			// their sum, which Setup uses as the total.
			static float	Consume(void *self, u32 startOffset, const TMemoryView<float> &weights)
			{
				QW_ASSERT(startOffset == 0);
				const SNextWeightCallback	&next = static_cast<SBatchedNextElementProbability *>(self)->m_Next;
				float	sum = 0.0f;
				for (u32 i = 0; i < weights.Count(); ++i)
				{
					const float	w = next();
					weights.Data()[i] = w;
					sum += w;
				}
				return sum;
			}
		};
	}

	//----------------------------------------------------------------------------

	CProbabilityFunctionScratch::~CProbabilityFunctionScratch()
	{
		Mem::_RawFree(m_Data[0]);
		Mem::_RawFree(m_Data[1]);
	}

	// Returns one of two reusable buffers, which keeps its size between set-ups. Asking for 400
	// bytes when fewer are held allocates 400 + 200 + 64 = 664. A pointer from an earlier call is
	// stale once the same buffer grows.
	void	*CProbabilityFunctionScratch::Reserve(u32 which, u64 bytes)
	{
		if (which > 1)
			return nullptr;
		if (bytes > m_Bytes[which])
		{
			const u64	grown = bytes + bytes / 2 + 64;
			void		*data = Mem::_RawRealloc(m_Data[which], grown, 16);
			if (data == nullptr)
				return nullptr;
			m_Data[which] = data;
			m_Bytes[which] = grown;
		}
		return m_Data[which];
	}

	//----------------------------------------------------------------------------

	void	CProbabilityFunction1D_O1::_Free()
	{
		Mem::_RawFree(m_Entries);
		m_Entries = nullptr;
		m_Count = 0;
		m_Capacity = 0;
	}

	// Keeps the count as a float for Sample, which multiplies u0 by it.
	void	CProbabilityFunction1D_O1::_SetCountVector(u32 n)
	{
		for (float &c : m_CountVector)
			c = float(n);
	}

	bool	CProbabilityFunction1D_O1::_Reserve(u32 n)
	{
		if (n <= m_Capacity)
			return true;
		// The first allocation is exact and later ones leave room: going from 100 to 120 entries
		// allocates 120 + 60 + 8 = 188.
		const u64	capacity = m_Capacity == 0 ? u64(n) : u64(n) + n / 2 + 8;
		if (capacity > 0xFFFFFFFFu)
			return false;
		void	*data = Mem::_RawRealloc(m_Entries, capacity * sizeof(SAliasEntry), 16);
		if (data == nullptr)
			return false;
		m_Entries = static_cast<SAliasEntry *>(data);
		m_Capacity = u32(capacity);
		return true;
	}

	void	CProbabilityFunction1D_O1::Clear()
	{
		_Free();
		m_Total = 0.0f;
		m_Uniform = true;
		_SetCountVector(0);
	}

	// Builds one entry per element, each holding a probability of keeping that element and an
	// alias to take otherwise. The table is emptied first and its count, total and flag are set
	// only at the end, so a failure leaves it empty. With n = 0 it succeeds as an empty table.
	bool	CProbabilityFunction1D_O1::Setup(u32 n, const SBatchedWeightSource &source, CProbabilityFunctionScratch *scratch)
	{
		m_Count = 0;
		m_Total = 0.0f;
		m_Uniform = true;
		_SetCountVector(0);
		if (n == 0)
			return true;

		CProbabilityFunctionScratch	localScratch;
		if (scratch == nullptr)
			scratch = &localScratch;
		float	*w = static_cast<float *>(scratch->Reserve(0, u64(n) * sizeof(float)));
		// Room for two lists of n indices: each element enters just one of them, so neither can
		// overrun its half.
		u32		*lists = static_cast<u32 *>(scratch->Reserve(1, u64(n) * 2 * sizeof(u32)));
		if (w == nullptr || lists == nullptr || source.m_Consume == nullptr || !_Reserve(n))
		{
			Clear();
			return false;
		}

		const float	t = source(0, TMemoryView<float>(w, n));
		if (!IsFinite(t))
		{
			// No proportions to keep: an empty table rather than garbage entries.
			Clear();
			return false;
		}

		QW_PROFILE_SCOPE("Consume");
		const float	avg = t / float(n);
		// When all weights are 0, each one equals the average and lands in the small list; the
		// table then draws every element equally.
		const float	inv = avg != 0.0f ? 1.0f / avg : 0.0f;

		// Small indices fill the list from the front, large ones from the back.
		u32		*small = lists;
		u32		*large = lists + n;
		u32		smallCount = 0, largeCount = 0;
		bool	uniform = true;
		for (u32 i = 0; i < n; ++i)
		{
			if (avg >= w[i])
				small[smallCount++] = i;
			else
				large[largeCount++] = i;
			if (uniform && !WithinUlps64(avg, w[i]))
				uniform = false;
		}

		SAliasEntry	*entries = m_Entries;
		// Small positions below `pending` still need an entry of their own.
		u32			pending = smallCount;
		if (smallCount != 0 && largeCount != 0)
		{
			u32		l = large[largeCount - 1];
			float	wl = w[l];
			u32		k = smallCount - 1;
			// Each small element fills its slot up to the average with weight from the current
			// large one. For weights 1, 1, 2, 4 the average is 2 and element 3 is large: elements
			// 2, 1 and 0 get probabilities 1, 0.5 and 0.5 with alias 3. Element 3 drops to 2 and
			// keeps its own slot, so it is drawn in (1 + 0.5 + 0.5) / 4 = half the cases.
			for (;;)
			{
				const u32	s = small[k];
				entries[s].m_Probability = w[s] * inv;
				entries[s].m_Alias = l;
				wl = wl - (avg - w[s]);
				if (avg >= wl)
				{
					// l has given away its excess: it becomes the next small one.
					w[l] = wl;
					// The slot at k has just been served, so l can reuse it; k stays put and l is
					// paired with the next large element.
					small[k] = l;
					--largeCount;
					if (largeCount == 0)
					{
						// Slots 0 to k, the last one now holding l, have no entry yet and are
						// filled below.
						pending = k + 1;
						break;
					}
					l = large[largeCount - 1];
					wl = w[l];
				}
				else if (k == 0)
				{
					w[l] = wl;
					// The small list is used up; l and the other large elements get their entries
					// from the last loop.
					pending = 0;
					break;
				}
				else
					--k;
			}
		}
		// What is left over sits at the average, apart from rounding, so it keeps its whole slot
		// and names itself as alias.
		for (u32 i = 0; i < pending; ++i)
			entries[small[i]] = { 1.0f, small[i] };
		for (u32 i = 0; i < largeCount; ++i)
			entries[large[i]] = { 1.0f, large[i] };

		m_Count = n;
		m_Total = t;
		m_Uniform = uniform;
		_SetCountVector(n);
		return true;
	}

	bool	CProbabilityFunction1D_O1::Setup(u32 n, const SNextWeightCallback &next, CProbabilityFunctionScratch *scratch)
	{
		if (!next.Valid())
		{
			Clear();
			return false;
		}
		SBatchedNextElementProbability	adapter = { next };
		SBatchedWeightSource			source;
		source.m_Object = &adapter;
		source.m_Consume = &SBatchedNextElementProbability::Consume;
		return Setup(n, source, scratch);
	}

	bool	CProbabilityFunction1D_O1::SetupUniform(u32 n, float weight)
	{
		// Unlike Setup with n = 0, this reports failure and leaves the table untouched.
		if (n == 0)
			return false;
		SConstantWeight	constant = { &weight };
		return Setup(n, constant.Callback());
	}

	void	CProbabilityFunction1D_O1::MoveFrom(CProbabilityFunction1D_O1 &other)
	{
		if (&other == this)
			return;
		_Free();
		m_Entries = other.m_Entries;
		m_Count = other.m_Count;
		m_Capacity = other.m_Capacity;
		m_Total = other.m_Total;
		m_Uniform = other.m_Uniform;
		m_StorageMode = other.m_StorageMode;
		memcpy(m_CountVector, other.m_CountVector, sizeof(m_CountVector));
		// Dropped before Clear, which would otherwise free the entries this table now owns.
		other.m_Entries = nullptr;
		other.m_Count = 0;
		other.m_Capacity = 0;
		other.Clear();
	}

	bool	CProbabilityFunction1D_O1::CopyFrom(const CProbabilityFunction1D_O1 &other)
	{
		if (&other == this)
			return true;
		m_Count = 0;
		if (!_Reserve(other.m_Count))
		{
			Clear();
			return false;
		}
		if (other.m_Count != 0)
			memcpy(m_Entries, other.m_Entries, other.m_Count * sizeof(SAliasEntry));
		m_Count = other.m_Count;
		m_Total = other.m_Total;
		m_Uniform = other.m_Uniform;
		m_UserValue = other.m_UserValue;
		m_StorageMode = other.m_StorageMode;
		memcpy(m_CountVector, other.m_CountVector, sizeof(m_CountVector));
		return true;
	}

	// Gives the caller n entries to write directly. The count vector, total and flag are not
	// updated here; Swap sets them.
	bool	CProbabilityFunction1D_O1::PrepareEntries(u32 n)
	{
		m_Count = 0;
		if (!_Reserve(n))
		{
			Clear();
			return false;
		}
		m_Count = n;
		return true;
	}

	void	CProbabilityFunction1D_O1::Swap(CProbabilityFunction1D_O1 &storage, bool uniform, float total)
	{
		// Passing the table itself keeps its entries and only refreshes the flag, total and count
		// vector.
		if (&storage != this)
		{
			SAliasEntry	*e = m_Entries;
			const u32	c = m_Count, cap = m_Capacity;
			m_Entries = storage.m_Entries;
			m_Count = storage.m_Count;
			m_Capacity = storage.m_Capacity;
			storage.m_Entries = e;
			storage.m_Count = 0;	// the caller receives the old storage, empty
			storage.m_Capacity = cap;
			(void)c;
		}
		m_Uniform = uniform;
		m_Total = total;
		_SetCountVector(m_Count);
	}

	u32		CProbabilityFunction1D_O1::Sample(float u0, float u1) const
	{
		if (m_Count == 0)
			return CGuid::INVALID;
		const float	f = u0 * m_CountVector[0];
		// With 4 entries, u0 = 0.6 gives 2.4 and picks slot 2, while u0 = 1 gives 4 and is held to
		// slot 3. A negative or NaN product picks slot 0.
		const u32	i = f >= 0.0f ? (f < m_CountVector[0] ? u32(f) : m_Count - 1) : 0;
		return u1 < m_Entries[i].m_Probability ? i : m_Entries[i].m_Alias;
	}
}
