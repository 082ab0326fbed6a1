// THashMap: open-addressing hash map with heterogeneous lookups.
//
// The table is a power of two of at least 32 buckets once used. Before an
// insertion it doubles when buckets < 2 x (used + removed) + 1, so at least
// half the buckets stay empty and probes stay short. Collisions are probed
// triangularly (adding 1, 2, 3, ... to the position), which visits every
// bucket of a power-of-two table.
//
// Keys are hashed and compared through a key-traits class, TTypeHasher<K> by
// default, which hashes a key's bytes with CRawHasher_Murmur3 and seed = its
// byte length. To use another key type, or to look keys up by another type
// (a CStringView finding a CString key), specialise TTypeHasher in the key
// type's own header, before any THashMap of that key is instantiated:
//
//	template<> struct TTypeHasher<CString>
//	{
//		static u32	Hash(CStringView s) { return CRawHasher_Murmur3::HashBytes(s.Data(), s.Length()); }
//		static bool	Equal(const CString &key, CStringView s) { return key.View() == s; }
//	};
//
// Hash(x) and Equal(key, x) must exist for every type x that callers look up
// with (overloads or templates), and Hash must agree across those types for
// equal values. Or pass another traits class as the third template argument.
//
// Allocation failures are results: Insert/Set return null and leave the map
// unchanged. Pointers to values stay valid until the next insertion or
// removal. Not synchronised.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_hash_murmur3.h"

#include <new>
#include <utility>

namespace Flarewisp
{
	// Default key traits: the key's bytes (integers, enums, pointers, plain
	// records without padding). Floats hash +0 and -0 alike since they compare
	// equal.
	template<typename T>
	struct TTypeHasher
	{
		static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>,
			"no byte-wise hash for this key type: specialise TTypeHasher for it");

		static u32	Hash(const T &key)
		{
			if constexpr (std::is_floating_point_v<T>)
			{
				const T	k = key == T(0) ? T(0) : key;
				return CRawHasher_Murmur3::HashBytes(&k, sizeof(T));
			}
			else
				return CRawHasher_Murmur3::HashBytes(&key, sizeof(T));
		}
		static bool	Equal(const T &key, const T &other) { return key == other; }
	};

	template<typename TKey, typename TValue, typename TKeyTraits = TTypeHasher<TKey>>
	class THashMap
	{
	public:
		static constexpr u32	kMinBuckets = 32;

		struct SEntry
		{
			TKey	m_Key;
			TValue	m_Value;
		};

		THashMap() = default;
		THashMap(const THashMap &) = delete;
		THashMap &operator=(const THashMap &) = delete;
		THashMap(THashMap &&other) { _Steal(other); }
		THashMap &operator=(THashMap &&other)
		{
			if (this != &other)
			{
				Clean();
				_Steal(other);
			}
			return *this;
		}
		~THashMap() { Clean(); }

		u32		Count() const { return m_Count; }
		bool	Empty() const { return m_Count == 0; }
		u32		BucketCount() const { return m_BucketCount; }

		// Value of the key, or null.
		template<typename TLookup>
		TValue			*Find(const TLookup &key) { const u32 b = _FindBucket(key); return b != kInvalidIndex ? &_Entry(b)->m_Value : nullptr; }
		template<typename TLookup>
		const TValue	*Find(const TLookup &key) const { return const_cast<THashMap*>(this)->Find(key); }
		template<typename TLookup>
		bool			Contains(const TLookup &key) const { return _FindBucket(key) != kInvalidIndex; }

		// Inserts the key with `value` when absent; returns the value in the map
		// (the existing one when the key was there, untouched), or null when out of
		// memory. outInserted (may be null) tells which.
		template<typename K, typename V>
		TValue	*Insert(K &&key, V &&value, bool *outInserted = nullptr)
		{
			if (outInserted != nullptr)
				*outInserted = false;
			const u32	hash = TKeyTraits::Hash(key);
			u32			b = _FindBucket(key, hash);
			if (b != kInvalidIndex)
				return &_Entry(b)->m_Value;
			if (_NeedsRehash())
			{
				if (_InTable(&key) || _InTable(&value))
				{
					// An argument lives in this map: build the entry before the table moves.
					SEntry	entry{ TKey(std::forward<K>(key)), TValue(std::forward<V>(value)) };
					if (!_Rehash(_RehashSize()))
						return nullptr;
					b = _FreeBucket(hash);
					new (_Entry(b)) SEntry(std::move(entry));
				}
				else
				{
					// The arguments are untouched when the growth fails.
					if (!_Rehash(_RehashSize()))
						return nullptr;
					b = _FreeBucket(hash);
					new (_Entry(b)) SEntry{ TKey(std::forward<K>(key)), TValue(std::forward<V>(value)) };
				}
			}
			else
			{
				b = _FreeBucket(hash);
				new (_Entry(b)) SEntry{ TKey(std::forward<K>(key)), TValue(std::forward<V>(value)) };
			}
			_Occupy(b, hash);
			if (outInserted != nullptr)
				*outInserted = true;
			return &_Entry(b)->m_Value;
		}

		// Inserts or overwrites; null when out of memory (the map is unchanged).
		template<typename K, typename V>
		TValue	*Set(K &&key, V &&value)
		{
			const u32	b = _FindBucket(key);
			if (b != kInvalidIndex)
			{
				_Entry(b)->m_Value = std::forward<V>(value);
				return &_Entry(b)->m_Value;
			}
			return Insert(std::forward<K>(key), std::forward<V>(value));
		}

		// The key's value, default-constructed when the key was absent; null when
		// out of memory.
		template<typename K>
		TValue	*FindOrInsert(K &&key)
		{
			TValue	*v = Find(key);
			return v != nullptr ? v : Insert(std::forward<K>(key), TValue());
		}

		template<typename TLookup>
		bool	Remove(const TLookup &key)
		{
			const u32	b = _FindBucket(key);
			if (b == kInvalidIndex)
				return false;
			_Entry(b)->~SEntry();
			m_States[b] = State_Removed;
			--m_Count;
			++m_Removed;
			return true;
		}

		// Destroys every entry, keeps the table.
		void	Clear()
		{
			for (u32 b = 0; b < m_BucketCount; ++b)
			{
				if (m_States[b] == State_Used)
					_Entry(b)->~SEntry();
				m_States[b] = State_Empty;
			}
			m_Count = 0;
			m_Removed = 0;
		}

		// Destroys every entry and frees the table.
		void	Clean()
		{
			Clear();
			if (m_Block != nullptr)
				Mem::_RawFree(m_Block);
			m_Block = nullptr;
			m_States = nullptr;
			m_Hashes = nullptr;
			m_Entries = nullptr;
			m_BucketCount = 0;
		}

		// Room for `count` keys without another growth.
		bool	Reserve(u32 count)
		{
			u64	buckets = m_BucketCount != 0 ? m_BucketCount : kMinBuckets;
			while (buckets < 2ull * count + 1)
				buckets *= 2;
			return buckets <= m_BucketCount || _Rehash(buckets);
		}

		//--------------------------------------------------------------------------
		// Iteration over the entries, in table order (not insertion order).

		template<typename TMap, typename TEntryRef>
		class TIterator
		{
		public:
			TIterator(TMap *map, u32 bucket) : m_Map(map), m_Bucket(bucket) { _Skip(); }
			TEntryRef	operator*() const { return *m_Map->_Entry(m_Bucket); }
			auto		operator->() const { return m_Map->_Entry(m_Bucket); }
			TIterator	&operator++() { ++m_Bucket; _Skip(); return *this; }
			bool		operator==(const TIterator &o) const { return m_Bucket == o.m_Bucket; }
		private:
			void		_Skip() { while (m_Bucket < m_Map->m_BucketCount && m_Map->m_States[m_Bucket] != State_Used) ++m_Bucket; }
			TMap		*m_Map;
			u32			m_Bucket;
		};
		typedef TIterator<THashMap, SEntry&>				Iterator;
		typedef TIterator<const THashMap, const SEntry&>	ConstIterator;

		Iterator		begin() { return Iterator(this, 0); }
		Iterator		end() { return Iterator(this, m_BucketCount); }
		ConstIterator	begin() const { return ConstIterator(this, 0); }
		ConstIterator	end() const { return ConstIterator(this, m_BucketCount); }

	private:
		enum : u8 { State_Empty = 0, State_Used = 1, State_Removed = 2 };

		bool			_InTable(const void *p) const
		{
			const ureg	a = reinterpret_cast<ureg>(p);
			return a >= reinterpret_cast<ureg>(m_Entries) && a < reinterpret_cast<ureg>(m_Entries + m_BucketCount);
		}

		SEntry			*_Entry(u32 b) { return m_Entries + b; }
		const SEntry	*_Entry(u32 b) const { return m_Entries + b; }

		template<typename TLookup>
		u32		_FindBucket(const TLookup &key) const { return m_Count != 0 ? _FindBucket(key, TKeyTraits::Hash(key)) : kInvalidIndex; }

		template<typename TLookup>
		u32		_FindBucket(const TLookup &key, u32 hash) const
		{
			if (m_Count == 0)
				return kInvalidIndex;
			const u32	mask = m_BucketCount - 1;
			u32			b = hash & mask;
			// Triangular steps visit every bucket once in BucketCount probes, and at
			// least one bucket is always empty, so the loop ends at an empty one.
			for (u32 step = 1; step <= m_BucketCount; ++step)
			{
				const u8	state = m_States[b];
				if (state == State_Empty)
					return kInvalidIndex;
				if (state == State_Used && m_Hashes[b] == hash && TKeyTraits::Equal(m_Entries[b].m_Key, key))
					return b;
				b = (b + step) & mask;
			}
			return kInvalidIndex;
		}

		// The first empty or removed bucket of the hash's probe sequence.
		u32		_FreeBucket(u32 hash) const
		{
			const u32	mask = m_BucketCount - 1;
			u32			b = hash & mask;
			for (u32 step = 1; m_States[b] == State_Used; ++step)
				b = (b + step) & mask;
			return b;
		}

		void	_Occupy(u32 b, u32 hash)
		{
			if (m_States[b] == State_Removed)
				--m_Removed;
			m_States[b] = State_Used;
			m_Hashes[b] = hash;
			++m_Count;
		}

		// One more key must leave more than half the buckets empty (removed
		// buckets count as full until a rehash drops them).
		bool	_NeedsRehash() const { return u64(m_BucketCount) < 2 * (u64(m_Count) + m_Removed + 1) + 1; }

		// Doubles for live keys; stays at the same size when only removed buckets
		// were in the way.
		u64		_RehashSize() const
		{
			u64	buckets = m_BucketCount != 0 ? m_BucketCount : kMinBuckets;
			while (buckets < 2 * (u64(m_Count) + 1) + 1)
				buckets *= 2;
			return buckets;
		}

		bool	_Rehash(u64 buckets)
		{
			if (buckets > (1ull << 31))
				return false;
			const u64	statesBytes = (buckets + 7) & ~7ull;
			const u64	hashesBytes = buckets * sizeof(u32);
			const u64	entriesOffset = (statesBytes + hashesBytes + alignof(SEntry) - 1) & ~u64(alignof(SEntry) - 1);
			const u64	total = entriesOffset + buckets * sizeof(SEntry);
			u8			*block = static_cast<u8*>(Mem::_RawAlloc(total, alignof(SEntry) < 8 ? 8 : u32(alignof(SEntry))));
			if (block == nullptr)
				return false;

			u8		*oldStates = m_States;
			u32		*oldHashes = m_Hashes;
			SEntry	*oldEntries = m_Entries;
			void	*oldBlock = m_Block;
			const u32	oldBuckets = m_BucketCount;

			m_Block = block;
			m_States = block;
			m_Hashes = reinterpret_cast<u32*>(block + statesBytes);
			m_Entries = reinterpret_cast<SEntry*>(block + entriesOffset);
			m_BucketCount = u32(buckets);
			for (u64 i = 0; i < buckets; ++i)
				m_States[i] = State_Empty;
			m_Count = 0;
			m_Removed = 0;
			for (u32 i = 0; i < oldBuckets; ++i)
			{
				if (oldStates[i] != State_Used)
					continue;
				const u32	b = _FreeBucket(oldHashes[i]);
				new (m_Entries + b) SEntry(std::move(oldEntries[i]));
				oldEntries[i].~SEntry();
				_Occupy(b, oldHashes[i]);
			}
			if (oldBlock != nullptr)
				Mem::_RawFree(oldBlock);
			return true;
		}

		void	_Steal(THashMap &other)
		{
			m_Block = other.m_Block;
			m_States = other.m_States;
			m_Hashes = other.m_Hashes;
			m_Entries = other.m_Entries;
			m_BucketCount = other.m_BucketCount;
			m_Count = other.m_Count;
			m_Removed = other.m_Removed;
			other.m_Block = nullptr;
			other.m_States = nullptr;
			other.m_Hashes = nullptr;
			other.m_Entries = nullptr;
			other.m_BucketCount = 0;
			other.m_Count = 0;
			other.m_Removed = 0;
		}

		void	*m_Block = nullptr;		// one allocation: states, hashes, entries
		u8		*m_States = nullptr;
		u32		*m_Hashes = nullptr;
		SEntry	*m_Entries = nullptr;
		u32		m_BucketCount = 0;
		u32		m_Count = 0;
		u32		m_Removed = 0;
	};
}
