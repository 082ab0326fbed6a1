// The radix sorts and merges of the parallel sort, for 8- and 16-byte entries.
//
// Worker threads give a call at most 8 KiB of stack (this unit is built with
// the frame-size check): every counter array below either fits that or comes
// from the allocator.
#include "kr_parallel_sort.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// What the sorts need of an entry form.
		struct SWord64
		{
			typedef u64	TEntry;
			typedef u32	TKey;
			static constexpr u32	kPasses = 3;
			static constexpr u32	kShifts[kPasses] = { 0, 11, 22 };
			static constexpr u32	kBits[kPasses] = { 11, 11, 10 };
			static constexpr u32	kKeyBits = 32;

			static QW_FORCEINLINE TKey	Key(const TEntry &e) { return u32(e); }
			// a when `first`, else b, without a branch.
			static QW_FORCEINLINE TEntry	Select(bool first, const TEntry &a, const TEntry &b)
			{
				const u64	mask = u64(0) - u64(first);
				return (a & mask) | (b & ~mask);
			}
		};

		struct SWord128
		{
			typedef ParallelSort::SEntry128	TEntry;
			typedef u64	TKey;
			static constexpr u32	kPasses = 6;
			static constexpr u32	kShifts[kPasses] = { 0, 11, 22, 33, 44, 55 };
			static constexpr u32	kBits[kPasses] = { 11, 11, 11, 11, 11, 9 };
			static constexpr u32	kKeyBits = 64;

			static QW_FORCEINLINE TKey	Key(const TEntry &e) { return e.m_Key; }
			static QW_FORCEINLINE TEntry	Select(bool first, const TEntry &a, const TEntry &b)
			{
				const u64	mask = u64(0) - u64(first);
				return TEntry{ (a.m_Key & mask) | (b.m_Key & ~mask), (a.m_Payload & mask) | (b.m_Payload & ~mask) };
			}
		};

		constexpr u32	kMaxDigitBuckets = 2048;
		constexpr u32	kShortRange = 65535;		// counts fit 16 bits

		// One stable scatter pass by the digit (key >> shift) & mask, with the
		// exclusive prefix sums in `offsets`.
		template<typename _Word, typename _Counter>
		QW_FORCEINLINE void	_Scatter(const typename _Word::TEntry *from, typename _Word::TEntry *to, u32 count, u32 shift, u32 mask, _Counter *offsets)
		{
			for (u32 i = 0; i < count; ++i)
			{
				const typename _Word::TEntry	entry = from[i];
				to[offsets[u32(_Word::Key(entry) >> shift) & mask]++] = entry;
			}
		}

		// Exclusive prefix sums; true when one bucket holds every entry (the
		// pass would not move anything).
		template<typename _Counter>
		QW_FORCEINLINE bool	_PrefixSums(_Counter *counts, u32 buckets, u32 total)
		{
			u32		sum = 0;
			bool	trivial = false;
			for (u32 b = 0; b < buckets; ++b)
			{
				const u32	c = counts[b];
				trivial = trivial || c == total;
				counts[b] = _Counter(sum);
				sum += c;
			}
			return trivial;
		}

		// A run of entries moved as bytes; an empty run may have no storage at all.
		template<typename _Entry>
		QW_FORCEINLINE void	_CopyEntries(_Entry *output, const _Entry *source, u32 count)
		{
			if (count != 0)
				memcpy(static_cast<void*>(output), source, u64(count) * sizeof(_Entry));
		}

		// The passes end in whichever buffer the last one wrote: bring it to the output.
		template<typename _Word>
		QW_FORCEINLINE void	_EndIn(typename _Word::TEntry *current, typename _Word::TEntry *output, u32 count)
		{
			if (current != output)
				_CopyEntries(output, current, count);
		}

		// Up to 65535 entries: one digit at a time, 16-bit counters (4 KiB).
		// Only the key bits that differ between entries are sorted on: each
		// digit starts at the lowest such bit not yet sorted and ends at the
		// highest such bit of the next 11 (ribbon keys differ in a few low
		// bits of each id: two small digits instead of six of 2048 buckets).
		// Bits equal in every key cannot change the order, so the stable
		// result is the same as with fixed digits.
		template<typename _Word>
		void	_RadixShort(typename _Word::TEntry *source, u32 count, typename _Word::TEntry *output)
		{
			typedef typename _Word::TEntry	TEntry;
			typedef typename _Word::TKey	TKey;
			const TKey	first = _Word::Key(source[0]);
			TKey		differing = 0;
			for (u32 i = 1; i < count; ++i)
				differing |= _Word::Key(source[i]) ^ first;
			u16		counts[kMaxDigitBuckets];
			TEntry	*from = source;
			TEntry	*to = output;
			u32		shift = 0;
			while (shift < _Word::kKeyBits && (differing >> shift) != 0)
			{
				shift += u32(__builtin_ctzll(u64(differing >> shift)));
				const u64	window = u64(differing >> shift) & (kMaxDigitBuckets - 1);
				const u32	bits = 64 - u32(__builtin_clzll(window));
				const u32	buckets = 1u << bits;
				const u32	mask = buckets - 1;
				memset(counts, 0, buckets * sizeof(u16));
				for (u32 i = 0; i < count; ++i)
					++counts[u32(_Word::Key(from[i]) >> shift) & mask];
				shift += bits;
				if (_PrefixSums(counts, buckets, count))
					continue;
				_Scatter<_Word>(from, to, count, shift - bits, mask, counts);
				TEntry	*t = from;
				from = to;
				to = t;
			}
			_EndIn<_Word>(from, output, count);
		}

		// Longer ranges: every digit counted in one read, 32-bit counters in
		// `counts` (the sum of the digits' buckets).
		template<typename _Word>
		void	_RadixLong(typename _Word::TEntry *source, u32 count, typename _Word::TEntry *output, u32 *counts)
		{
			typedef typename _Word::TEntry	TEntry;
			u32		*passCounts[_Word::kPasses];
			u32		total = 0;
			for (u32 p = 0; p < _Word::kPasses; ++p)
			{
				passCounts[p] = counts + total;
				total += 1u << _Word::kBits[p];
			}
			memset(counts, 0, total * sizeof(u32));
			for (u32 i = 0; i < count; ++i)
			{
				const typename _Word::TKey	key = _Word::Key(source[i]);
				for (u32 p = 0; p < _Word::kPasses; ++p)
					++passCounts[p][u32(key >> _Word::kShifts[p]) & ((1u << _Word::kBits[p]) - 1)];
			}
			TEntry	*from = source;
			TEntry	*to = output;
			for (u32 p = 0; p < _Word::kPasses; ++p)
			{
				const u32	buckets = 1u << _Word::kBits[p];
				if (_PrefixSums(passCounts[p], buckets, count))
					continue;
				_Scatter<_Word>(from, to, count, _Word::kShifts[p], buckets - 1, passCounts[p]);
				TEntry	*t = from;
				from = to;
				to = t;
			}
			_EndIn<_Word>(from, output, count);
		}

		// The fallback of long ranges without a counter block: 8-bit digits,
		// one at a time (1 KiB of counters).
		template<typename _Word>
		void	_RadixBytes(typename _Word::TEntry *source, u32 count, typename _Word::TEntry *output)
		{
			typedef typename _Word::TEntry	TEntry;
			u32		counts[256];
			TEntry	*from = source;
			TEntry	*to = output;
			for (u32 shift = 0; shift < _Word::kKeyBits; shift += 8)
			{
				memset(counts, 0, sizeof(counts));
				for (u32 i = 0; i < count; ++i)
					++counts[u32(_Word::Key(from[i]) >> shift) & 0xFF];
				if (_PrefixSums(counts, 256, count))
					continue;
				_Scatter<_Word>(from, to, count, shift, 0xFF, counts);
				TEntry	*t = from;
				from = to;
				to = t;
			}
			_EndIn<_Word>(from, output, count);
		}

		// Whether the keys never descend (random keys stop at the first pair or so).
		template<typename _Word>
		bool	_Ascending(const typename _Word::TEntry *entries, u32 count)
		{
			for (u32 i = 1; i < count; ++i)
			{
				if (_Word::Key(entries[i]) < _Word::Key(entries[i - 1]))
					return false;
			}
			return true;
		}

		template<typename _Word>
		void	_RadixSort(typename _Word::TEntry *source, u32 count, typename _Word::TEntry *output)
		{
			if (count == 0)
				return;
			// A range already in order is its own stable sort.
			if (_Ascending<_Word>(source, count))
			{
				_CopyEntries(output, source, count);
				return;
			}
			if (count <= kShortRange)
			{
				_RadixShort<_Word>(source, count, output);
				return;
			}
			u32	total = 0;
			for (u32 p = 0; p < _Word::kPasses; ++p)
				total += 1u << _Word::kBits[p];
			u32	*counts = static_cast<u32*>(Mem::_RawAlloc(u64(total) * sizeof(u32)));
			if (counts == nullptr)
			{
				_RadixBytes<_Word>(source, count, output);
				return;
			}
			_RadixLong<_Word>(source, count, output, counts);
			Mem::_RawFree(counts);
		}

		// The merge runs from both ends at once: the front takes the smaller key
		// (the right run's on a tie), the back the larger (the left run's on a
		// tie), so the two halves of the output meet exactly and the two
		// dependency chains overlap. Neither side branches on a comparison:
		// random keys would mispredict half the time.
		template<typename _Word>
		bool	_RunsInOrder(const typename _Word::TEntry *left, u32 leftCount, const typename _Word::TEntry *right, u32 rightCount)
		{
			return leftCount == 0 || rightCount == 0 || _Word::Key(left[leftCount - 1]) < _Word::Key(right[0]);
		}

		template<typename _Word>
		void	_MergeRuns(const typename _Word::TEntry *left, u32 leftCount, const typename _Word::TEntry *right, u32 rightCount, typename _Word::TEntry *output)
		{
			// Runs that do not interleave are copied: the left one first when all
			// its keys are below the right one's, the right one first when none of
			// its keys is above the left one's (ties go right first).
			if (_RunsInOrder<_Word>(left, leftCount, right, rightCount))
			{
				_CopyEntries(output, left, leftCount);
				_CopyEntries(output + leftCount, right, rightCount);
				return;
			}
			if (_Word::Key(right[rightCount - 1]) <= _Word::Key(left[0]))
			{
				_CopyEntries(output, right, rightCount);
				_CopyEntries(output + rightCount, left, leftCount);
				return;
			}
			const u64	total = u64(leftCount) + rightCount;
			const u64	front = (total + 1) / 2;
			u64			i = 0, j = 0, k = 0;			// front: left, right, output
			s64			a = s64(leftCount) - 1;		// back: left, right, output
			s64			b = s64(rightCount) - 1;
			s64			o = s64(total) - 1;
			const s64	backEnd = s64(front);

			while (o >= backEnd && i < leftCount && j < rightCount && a >= 0 && b >= 0)
			{
				const bool	takeLeft = _Word::Key(left[i]) < _Word::Key(right[j]);
				const bool	keepLeft = _Word::Key(left[a]) >= _Word::Key(right[b]);
				output[k++] = _Word::Select(takeLeft, left[i], right[j]);
				output[o--] = _Word::Select(keepLeft, left[a], right[b]);
				i += u64(takeLeft);
				j += 1 - u64(takeLeft);
				a -= s64(keepLeft);
				b -= s64(1 - s64(keepLeft));
			}

			while (k < front && i < leftCount && j < rightCount)
			{
				const bool	takeLeft = _Word::Key(left[i]) < _Word::Key(right[j]);
				output[k++] = _Word::Select(takeLeft, left[i], right[j]);
				i += u64(takeLeft);
				j += 1 - u64(takeLeft);
			}
			while (k < front && i < leftCount)
				output[k++] = left[i++];
			while (k < front && j < rightCount)
				output[k++] = right[j++];

			while (o >= backEnd && a >= 0 && b >= 0)
			{
				const bool	keepLeft = _Word::Key(left[a]) >= _Word::Key(right[b]);
				output[o--] = _Word::Select(keepLeft, left[a], right[b]);
				a -= s64(keepLeft);
				b -= s64(1 - s64(keepLeft));
			}
			while (o >= backEnd && a >= 0)
				output[o--] = left[a--];
			while (o >= backEnd && b >= 0)
				output[o--] = right[b--];
		}
	}

	void	ParallelSort::RadixSortKeys(u64 *source, u32 count, u64 *output) { _RadixSort<SWord64>(source, count, output); }
	void	ParallelSort::RadixSortKeys(SEntry128 *source, u32 count, SEntry128 *output) { _RadixSort<SWord128>(source, count, output); }

	bool	ParallelSort::KeysAscending(const u64 *entries, u32 count) { return _Ascending<SWord64>(entries, count); }
	bool	ParallelSort::KeysAscending(const SEntry128 *entries, u32 count) { return _Ascending<SWord128>(entries, count); }

	bool	ParallelSort::RunsInOrder(const u64 *left, u32 leftCount, const u64 *right, u32 rightCount) { return _RunsInOrder<SWord64>(left, leftCount, right, rightCount); }
	bool	ParallelSort::RunsInOrder(const SEntry128 *left, u32 leftCount, const SEntry128 *right, u32 rightCount) { return _RunsInOrder<SWord128>(left, leftCount, right, rightCount); }

	void	ParallelSort::MergeRuns(const u64 *left, u32 leftCount, const u64 *right, u32 rightCount, u64 *output)
	{
		_MergeRuns<SWord64>(left, leftCount, right, rightCount, output);
	}

	void	ParallelSort::MergeRuns(const SEntry128 *left, u32 leftCount, const SEntry128 *right, u32 rightCount, SEntry128 *output)
	{
		_MergeRuns<SWord128>(left, leftCount, right, rightCount, output);
	}
}
