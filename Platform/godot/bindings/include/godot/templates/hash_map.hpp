// HashMap: keys to values on the engine's allocator, iterated in insertion
// order. Each element is its own node, so its address stays the same while
// it is in the map (pointers to values survive later insertions).
#pragma once

#include <utility>

#include "godot/core/memory.hpp"
#include "godot/templates/hashfuncs.hpp"

namespace godot
{
	// Stores each entry as its own node, linked into two structures at once: a singly linked chain
	// for its bucket, which lookups walk, and a doubly linked list in insertion order, which
	// iteration, copying and rehashing walk. Insertion looks the key up first and calls add only
	// when it is missing, so keys stay unique; add grows the bucket array before it links the
	// node. Erasing unhooks the node from both structures before freeing it.
	template <class K, class V>
	struct KeyValue
	{
		// Const because the node hangs in the bucket picked by this key's hash; a key changed in
		// place could no longer be found.
		const K	key;
		V		value;
	};

	template <class K, class V, class Hasher = HashMapHasherDefault, class Comparator = HashMapComparatorDefault>
	class HashMap
	{
		struct Element
		{
			KeyValue<K, V>	data;
			uint32_t		hash;
			Element			*next_in_bucket = nullptr;
			Element			*prev = nullptr;
			Element			*next = nullptr;
		};

	public:
		class Iterator
		{
		public:
			explicit Iterator(Element *p_element) : m_Element(p_element) {}
			KeyValue<K, V>	&operator*() const { return m_Element->data; }
			KeyValue<K, V>	*operator->() const { return &m_Element->data; }
			Iterator		&operator++() { m_Element = m_Element->next; return *this; }
			bool			operator==(const Iterator &p_other) const { return m_Element == p_other.m_Element; }
			bool			operator!=(const Iterator &p_other) const { return m_Element != p_other.m_Element; }

		private:
			Element	*m_Element;
		};

		HashMap() = default;
		HashMap(const HashMap &p_other) { *this = p_other; }
		~HashMap() { reset(); }
		HashMap	&operator=(const HashMap &p_other)
		{
			if (this != &p_other)
			{
				clear();
				for (const Element *e = p_other.m_First; e; e = e->next)
					insert(e->data.key, e->data.value);
			}
			return *this;
		}

		uint32_t	size() const { return m_Size; }
		bool		is_empty() const { return m_Size == 0; }
		Iterator	begin() const { return Iterator(m_First); }
		Iterator	end() const { return Iterator(nullptr); }

		V	*getptr(const K &p_key)
		{
			Element	*e = lookup(p_key);
			return e ? &e->data.value : nullptr;
		}
		const V	*getptr(const K &p_key) const { return const_cast<HashMap *>(this)->getptr(p_key); }
		bool	has(const K &p_key) const { return getptr(p_key) != nullptr; }
		// Inserts or replaces; the value's address.
		V		&insert(const K &p_key, const V &p_value)
		{
			// Replacing assigns into the existing node, so the entry keeps its address and its
			// place in the order.
			if (V *existing = getptr(p_key))
				return *existing = p_value;
			return add(p_key, p_value)->data.value;
		}
		// The value, inserted default-constructed when missing.
		V		&operator[](const K &p_key)
		{
			if (V *existing = getptr(p_key))
				return *existing;
			return add(p_key, V())->data.value;
		}
		bool	erase(const K &p_key)
		{
			if (!m_Buckets)
				return false;
			const uint32_t	h = Hasher::hash(p_key);
			// Walks the links rather than the nodes, so a bucket's head and a next_in_bucket in
			// mid-chain are rewritten the same way.
			Element			**link = &m_Buckets[h % m_BucketCount];
			for (; *link; link = &(*link)->next_in_bucket)
				if ((*link)->hash == h && Comparator::compare((*link)->data.key, p_key))
				{
					Element	*e = *link;
					*link = e->next_in_bucket;
					(e->prev ? e->prev->next : m_First) = e->next;
					(e->next ? e->next->prev : m_Last) = e->prev;
					e->~Element();
					Memory::free_static(e);
					--m_Size;
					return true;
				}
			return false;
		}
		void	clear()
		{
			for (Element *e = m_First; e;)
			{
				Element	*next = e->next;
				e->~Element();
				Memory::free_static(e);
				e = next;
			}
			m_First = m_Last = nullptr;
			m_Size = 0;
			// The bucket array is kept for reuse, so its heads must be nulled or lookups would
			// follow pointers to freed nodes.
			for (uint32_t i = 0; i < m_BucketCount; ++i)
				m_Buckets[i] = nullptr;
		}

	private:
		Element	*lookup(const K &p_key) const
		{
			if (!m_Buckets)
				return nullptr;
			const uint32_t	h = Hasher::hash(p_key);
			for (Element *e = m_Buckets[h % m_BucketCount]; e; e = e->next_in_bucket)
				if (e->hash == h && Comparator::compare(e->data.key, p_key))
					return e;
			return nullptr;
		}
		Element	*add(const K &p_key, const V &p_value)
		{
			// Keeps the load at three quarters or less: 16 buckets take 12 entries, and the 13th
			// doubles them to 32. With no buckets yet, 1 > 0 creates the first 16, so the modulo
			// below never divides by zero.
			if (m_Size + 1 > m_BucketCount * 3 / 4)
				rehash(m_BucketCount ? m_BucketCount * 2 : 16);
			Element	*e = new (Memory::alloc_static(sizeof(Element))) Element{ { p_key, p_value }, Hasher::hash(p_key) };
			e->next_in_bucket = m_Buckets[e->hash % m_BucketCount];
			m_Buckets[e->hash % m_BucketCount] = e;
			e->prev = m_Last;
			(m_Last ? m_Last->next : m_First) = e;
			m_Last = e;
			++m_Size;
			return e;
		}
		void	rehash(uint32_t p_buckets)
		{
			// The old array can go first: it holds only pointers, and the nodes are all still
			// reachable from m_First.
			Memory::free_static(m_Buckets);
			m_Buckets = static_cast<Element **>(Memory::alloc_static(sizeof(Element *) * p_buckets));
			m_BucketCount = p_buckets;
			for (uint32_t i = 0; i < p_buckets; ++i)
				m_Buckets[i] = nullptr;
			for (Element *e = m_First; e; e = e->next)
			{
				// Uses the stored hash, so no key is hashed again; the node stays where it is and
				// only its chain link changes.
				e->next_in_bucket = m_Buckets[e->hash % p_buckets];
				m_Buckets[e->hash % p_buckets] = e;
			}
		}
		void	reset()
		{
			clear();
			Memory::free_static(m_Buckets);
			m_Buckets = nullptr;
			m_BucketCount = 0;
		}

		Element		**m_Buckets = nullptr;
		uint32_t	m_BucketCount = 0;
		uint32_t	m_Size = 0;
		Element		*m_First = nullptr;
		Element		*m_Last = nullptr;
	};
}
