// TCallbackChain: the kernel's listener list.
//
// A list of callbacks (a receiver object and a function calling one of its
// methods) that a broadcast calls with one argument. Adding and removing take
// the write side of a CMWMRSpinLock; a broadcast takes the read side only
// while it picks the next callback, never while it calls one, so callbacks may
// add and remove callbacks (themselves included) while a broadcast runs, from
// the broadcasting thread or any other.
//
// Per broadcast:
// - every callback is called at most once;
// - callbacks appended during the broadcast are called when it reaches them;
// - a callback removed before the broadcast reaches it is not called.
//
// Remove moves the last entry into the freed slot (the order of the list
// changes); RemoveKeepOrder shifts the later entries down instead, for lists
// whose listeners must keep their calling order. Either way a running
// broadcast can no longer walk the list by index. Each removal bumps a
// counter: while it is unchanged the broadcast walks by index, after a change
// it takes the first entry, in list order, that it has not called yet.
// Owners skip broadcasting lists that are Empty().
// The record of called entries holds 16 entries in place; longer lists use
// the heap, and a broadcast that cannot record a call stops rather than risk
// calling a callback twice.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_locks.h"
#include "kr_containers_array.h"

#include <atomic>

namespace Flarewisp
{
	template<typename _Arg>
	class TCallbackChain : public CNonCopyable
	{
	public:
		typedef void	(*FCall)(void *object, _Arg arg);

		struct SCallback
		{
			void	*m_Object = nullptr;
			FCall	m_Call = nullptr;

			bool	operator==(const SCallback &o) const { return m_Object == o.m_Object && m_Call == o.m_Call; }
		};

		static constexpr u32	kLocalCalled = 16;

		// The callback calling `_Method` on `object`.
		template<typename T, void (T::*_Method)(_Arg)>
		static SCallback	Make(T *object)
		{
			return SCallback{ object, [](void *o, _Arg arg) { (static_cast<T*>(o)->*_Method)(arg); } };
		}

		// A free function with its own context pointer.
		static SCallback	Make(void *object, FCall call) { return SCallback{ object, call }; }

		TCallbackChain() = default;
		~TCallbackChain() = default;

		// False when the list cannot grow.
		bool	Add(const SCallback &callback)
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_Lock);
			const bool	added = m_List.PushBack(callback) != kInvalidIndex;
			m_Size.store(m_List.Count(), std::memory_order_relaxed);
			return added;
		}

		// Removes the last entry equal to `callback`, the last entry taking its
		// place; false (nothing changes) when there is none.
		bool	Remove(const SCallback &callback) { return _Remove(callback, false); }
		// The same, the later entries moving down in order.
		bool	RemoveKeepOrder(const SCallback &callback) { return _Remove(callback, true); }

		bool	Contains(const SCallback &callback) const
		{
			TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
			return m_List.Contains(callback);
		}

		u32		Count() const
		{
			TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
			return m_List.Count();
		}

		// One read, no lock: a hint for skipping a broadcast nobody listens to.
		bool	Empty() const { return m_Size.load(std::memory_order_relaxed) == 0; }

		// Drops every callback (counts as a removal for running broadcasts).
		void	Clear()
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_Lock);
			m_List.Clear();
			m_Size.store(0, std::memory_order_relaxed);
			++m_Removals;
		}

		void	Broadcast(_Arg arg) const
		{
			SCalled	called;
			u32		removals;
			u32		initialCount;
			{
				TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
				removals = m_Removals;
				initialCount = m_List.Count();
			}
			if (!called.Reserve(initialCount))
				return;
			u32		next = 0;
			for (;;)
			{
				SCallback	cb;
				bool		found = false;
				{
					TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
					if (m_Removals == removals)
					{
						if (next < m_List.Count())
						{
							cb = m_List[next];
							found = true;
						}
					}
					else
					{
						for (u32 i = 0; i < m_List.Count(); ++i)
						{
							if (!called.Contains(m_List[i]))
							{
								cb = m_List[i];
								found = true;
								break;
							}
						}
					}
				}
				if (!found)
					return;
				if (!called.Push(cb))
					return;
				++next;
				cb.m_Call(cb.m_Object, arg);
			}
		}

		void	operator()(_Arg arg) const { Broadcast(arg); }

	private:
		bool	_Remove(const SCallback &callback, bool keepOrder)
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_Lock);
			const u32	count = m_List.Count();
			for (u32 i = count; i-- > 0; )
			{
				if (m_List[i] == callback)
				{
					if (keepOrder)
						m_List.Remove(i);
					else
					{
						m_List[i] = m_List[count - 1];
						m_List.PopBack();
					}
					m_Size.store(m_List.Count(), std::memory_order_relaxed);
					++m_Removals;
					return true;
				}
			}
			return false;
		}

		// The callbacks one broadcast has called: in place up to kLocalCalled.
		class SCalled : public CNonCopyable
		{
		public:
			~SCalled()
			{
				if (m_Data != m_Local)
					Mem::_RawFree(m_Data);
			}

			bool	Reserve(u32 count)
			{
				if (count <= m_Capacity)
					return true;
				SCallback	*data = static_cast<SCallback*>(Mem::_RawAlloc(u64(count) * sizeof(SCallback)));
				if (data == nullptr)
					return false;
				for (u32 i = 0; i < m_Count; ++i)
					data[i] = m_Data[i];
				if (m_Data != m_Local)
					Mem::_RawFree(m_Data);
				m_Data = data;
				m_Capacity = count;
				return true;
			}

			bool	Push(const SCallback &cb)
			{
				if (m_Count == m_Capacity && !Reserve(m_Capacity < 0x40000000u ? m_Capacity * 2 : 0xFFFFFFFFu))
					return false;
				m_Data[m_Count++] = cb;
				return true;
			}

			bool	Contains(const SCallback &cb) const
			{
				for (u32 i = 0; i < m_Count; ++i)
				{
					if (m_Data[i] == cb)
						return true;
				}
				return false;
			}

		private:
			SCallback	m_Local[kLocalCalled];
			SCallback	*m_Data = m_Local;
			u32			m_Count = 0;
			u32			m_Capacity = kLocalCalled;
		};

		TArray<SCallback>		m_List;
		mutable CMWMRSpinLock	m_Lock;
		u32						m_Removals = 0;
		std::atomic<u32>		m_Size{0};		// m_List's count, for the lock-free Empty()
	};
}
