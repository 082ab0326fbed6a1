// Cumulative probability tables.
#include "eu_probability_function.h"
#include "probability_common.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace ProbabilityInternal;

	namespace ProbabilityFunction1D
	{
		namespace
		{
			// The storage sets its total and state only through its hand-overs, so a
			// set-up works in a scratch table that holds the target's buffer (to reuse
			// its capacity) and hands the result back with the final total.
			struct SWorkTable
			{
				CProbabilityFunction1D	&m_Target;
				CProbabilityFunction1D	m_Work;

				explicit SWorkTable(CProbabilityFunction1D &target) : m_Target(target) { m_Work.SwapBuffer(target, 1, 0.0f); }

				// `count` values; contents to be written by the caller.
				bool	Resize(u32 count) { return m_Work.Resize(count); }
				float	*Data() { return m_Work.Data(); }

				void	Commit(bool uniform, float total) { m_Target.SwapBuffer(m_Work, uniform ? 1u : 0u, total); }
				// Hands the storage back holding no values; the target keeps its total and flag.
				void	CommitEmpty() { m_Work.SwapBuffer(m_Target, 1, 0.0f); }
				void	Fail()
				{
					m_Target.Clear();
					m_Work.Clear();
				}
			};
		}

		bool	Setup(CProbabilityFunction1D &table, u32 n, SImportanceFunctor *functor, float threshold, float minWeight)
		{
			QW_PROFILE_SCOPE("Setup");
			// Every table is kept in the plain layout, which is what the samplers
			// read: the spread threshold only chose other layouts.
			(void)threshold;
			SWorkTable	work(table);
			// n + 1 values, so that no element gives the single value 1.0 of the
			// degenerate table below (whose total of 0 says it holds nothing).
			if (n == 0xFFFFFFFFu || (functor == nullptr && n != 0) || !work.Resize(n + 1))
			{
				if (functor != nullptr)
				{
					// Keep the functor where a successful set-up leaves it.
					for (u32 i = 0; i < n; ++i)
						(void)functor->Next();
				}
				work.Fail();
				return false;
			}
			float	*c = work.Data();
			c[0] = 0.0f;

			bool	uniform = true;
			bool	kept = false;
			float	first = 0.0f;
			float	sum = 0.0f;
			u32		lastKept = 0;
			for (u32 i = 0; i < n; ++i)
			{
				const float	w = functor->Next();
				if (w >= minWeight)
				{
					if (!kept)
					{
						kept = true;
						first = w;
					}
					else if (uniform && !WithinUlps64(first, w))
						uniform = false;
					sum += w;
					lastKept = i;
				}
				else
					uniform = false;	// a dropped element is not equally likely
				c[i + 1] = sum;
			}

			if (!kept || sum == 0.0f)
			{
				// Nothing to weigh: the degenerate table, flagged by its total of 0.
				for (u32 i = 0; i < n; ++i)
					c[i] = 0.0f;
				c[n] = 1.0f;
				work.Commit(true, 0.0f);
				return true;
			}
			float	total = sum;
			if (!IsFinite(total))
			{
				// An infinite or NaN sum carries no proportions: every element is
				// equally likely.
				for (u32 i = 1; i <= n; ++i)
					c[i] = float(i);
				total = float(n);
				uniform = true;
				lastKept = n - 1;
			}
			ScaleFloatArray(c, n + 1, 1.0f / total);
			// Everything after the last kept element ends exactly at 1, so dropped
			// trailing elements keep an empty interval.
			for (u32 i = lastKept + 1; i <= n; ++i)
				c[i] = 1.0f;
			work.Commit(uniform, total);
			return true;
		}

		bool	CopyFrom(CProbabilityFunction1D &table, const CProbabilityFunction1D &other)
		{
			if (&table == &other || (table.Data() != nullptr && table.Data() == other.Data()))
				return true;
			const bool	uniform = IsUniform(table);
			const float	total = table.Total();
			SWorkTable	work(table);
			if (other.Count() == 0)
			{
				work.CommitEmpty();
				return true;
			}
			if (!work.Resize(other.Count()))
			{
				work.Fail();
				return false;
			}
			memcpy(work.Data(), other.Data(), other.Count() * sizeof(float));
			work.Commit(uniform, total);
			return true;
		}

		bool	CopyWhole(CProbabilityFunction1D &table, const CProbabilityFunction1D &other)
		{
			if (&table == &other)
				return true;
			if (!CopyFrom(table, other))
				return false;
			// Total and state go through the storage's hand-over.
			CProbabilityFunction1D	values;
			values.SwapBuffer(table, 1, 0.0f);
			table.SwapBuffer(values, other.State(), other.Total());
			table.SetExtra(other.Extra());
			table.SetStorageMode(other.StorageMode());
			return true;
		}

		void	Swap(CProbabilityFunction1D &table, CProbabilityFunction1D &storage, bool uniform, float total)
		{
			table.SwapBuffer(storage, uniform ? 1u : 0u, total);
		}

		u32		SampleCumulative(const CProbabilityFunction1D &table, float u)
		{
			const u32	count = table.Count();
			if (count < 2)
				return CGuid::INVALID;
			u = u < 0.000001f ? 0.000001f : (u > 0.999999f ? 0.999999f : u);
			if (!(u == u))
				u = 0.5f;
			// First k with u <= c[k + 1]; empty intervals are never chosen.
			const float	*c = table.Data();
			u32			lo = 0, hi = count - 1;
			while (lo < hi)
			{
				const u32	mid = lo + (hi - lo) / 2;
				if (u <= c[mid + 1])
					hi = mid;
				else
					lo = mid + 1;
			}
			return lo < count - 1 ? lo : count - 2;
		}
	}
}
