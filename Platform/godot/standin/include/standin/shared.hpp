// One pointer to a reference-counted block: the storage behind the
// stand-in's strings, node paths, arrays, dictionaries, packed arrays and
// callables, each of which is one engine word (or two) to the bindings.
//
// Copy-on-write types call write(), which gives the block its own copy when
// it is shared; Array and Dictionary share their block on purpose (the
// engine's reference semantics) and call shared_write().
#pragma once

#include <atomic>
#include <utility>

namespace standin
{
	template <class T>
	class Shared
	{
		struct Block
		{
			std::atomic<int>	refs{ 1 };
			T					value;
			template <class... A> explicit Block(A &&...args) : value(std::forward<A>(args)...) {}
		};
		Block	*m_Block = nullptr;

		void	release()
		{
			if (m_Block && m_Block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
				delete m_Block;
			m_Block = nullptr;
		}

	public:
		Shared() = default;
		Shared(const Shared &other) : m_Block(other.m_Block) { if (m_Block) m_Block->refs.fetch_add(1, std::memory_order_relaxed); }
		Shared(Shared &&other) noexcept : m_Block(std::exchange(other.m_Block, nullptr)) {}
		~Shared() { release(); }
		Shared	&operator=(const Shared &other)
		{
			if (m_Block != other.m_Block)
			{
				Shared	copy(other);
				std::swap(m_Block, copy.m_Block);
			}
			return *this;
		}
		Shared	&operator=(Shared &&other) noexcept { if (this != &other) { release(); m_Block = std::exchange(other.m_Block, nullptr); } return *this; }

		template <class... A> static Shared	make(A &&...args) { Shared s; s.m_Block = new Block(std::forward<A>(args)...); return s; }

		bool		empty() const { return m_Block == nullptr; }
		bool		same(const Shared &other) const { return m_Block == other.m_Block; }
		const void	*identity() const { return m_Block; }
		// Null when empty.
		const T		*read() const { return m_Block ? &m_Block->value : nullptr; }
		// The block, created when empty and copied first when shared.
		T			&write()
		{
			if (!m_Block)
				m_Block = new Block();
			else if (m_Block->refs.load(std::memory_order_acquire) > 1)
			{
				Block	*own = new Block(m_Block->value);
				release();
				m_Block = own;
			}
			return m_Block->value;
		}
		// The block, created when empty, shared with every copy.
		T			&shared_write()
		{
			if (!m_Block)
				m_Block = new Block();
			return m_Block->value;
		}
	};
}
