// What the CPU drawers share: the callback lists their tasks run, and two
// operations on particle streams.
//
// TCallbackList<Arg>: an ordered list of bound callbacks (SExecCallback: an
// object and a trampoline calling one of its methods) that all take one Arg.
// Invoke calls each entry once, in list order, with the TCallbackChain
// broadcast rule (kr_bound_callback.h) but without a lock: callbacks may
// change the list they are called from, on the same thread. Removing or
// clearing gives the list a new stamp; while the stamp holds, entries are
// called by index (an entry held twice is called twice, an entry appended is
// reached); once it moved, the next callback is the first entry not called
// yet. An unset entry ends the call. Up to 16 callbacks need no heap memory;
// a call that cannot record more stops rather than call an entry twice.
// Lists are copied with CopyFrom (entries and stamp): the exec-callback tasks
// run copies, so a drawer may rebuild its lists while they run.
//
// Drawers::UniformScaleStream multiplies x, y and z of every element of a
// float3 view by a scale, except when the scale is exactly 1 (NaN is applied);
// the bytes between elements are left as they are.
//
// Drawers::CopyEnabledElements copies source elements into a destination of
// `destinationCount` elements of `elementSize` bytes:
//  - no source element: 0;
//  - source stride 0: the one element repeated destinationCount times;
//  - a destination smaller than the source and a usable mask (data, count
//    and stride set, one byte per source element, 0 meaning disabled): the
//    enabled elements in order, runs of consecutive enabled elements copied
//    in one block, until the destination is full; the result is the source
//    index just past the run in which copying stopped (a run cut short counts
//    whole), or the source count when the source ended first. Elements past
//    the mask's count count as disabled;
//  - otherwise the first destinationCount elements (at most the source
//    count) in one block, and the result is destinationCount.
// A path that copies blocks needs the element size to equal the source
// stride (and a masked path a destination of at least one element): else 0,
// nothing copied.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "kr_bound_callback.h"
#include "mt_vector.h"

namespace Flarewisp
{
	template<typename _Arg>
	class TCallbackList : public CNonCopyable
	{
	public:
		typedef TBoundCallback<_Arg>	SExecCallback;

		TCallbackList() = default;
		~TCallbackList() = default;

		// False, the list unchanged, when it cannot grow.
		bool	Add(const SExecCallback &callback) { return m_Callbacks.PushBack(callback) != kInvalidIndex; }
		// Removes the last entry equal to `callback`, the later ones moving down;
		// false when there is none.
		bool	Remove(const SExecCallback &callback)
		{
			for (u32 i = m_Callbacks.Count(); i-- > 0; )
			{
				if (m_Callbacks[i] == callback)
				{
					m_Callbacks.Remove(i);
					++m_Stamp;
					return true;
				}
			}
			return false;
		}
		// Drops every entry (the storage stays).
		void	Clear()
		{
			m_Callbacks.Clear();
			++m_Stamp;
		}
		// Entries and stamp of `other`; false, this list emptied, when out of memory.
		bool	CopyFrom(const TCallbackList &other)
		{
			m_Stamp = other.m_Stamp;
			if (m_Callbacks.Copy(other.m_Callbacks))
				return true;
			m_Callbacks.Clear();
			return false;
		}

		u32		Count() const { return m_Callbacks.Count(); }
		bool	Empty() const { return m_Callbacks.Empty(); }
		u32		Stamp() const { return m_Stamp; }
		void	SetStamp(u32 stamp) { m_Stamp = stamp; }
		const SExecCallback	&operator[](u32 i) const { return m_Callbacks[i]; }

		void	Invoke(_Arg arg) const
		{
			if (!m_Callbacks.Empty())
				BoundCallbacks::Broadcast<SExecCallback>(*this, arg);
		}

		// Invoke of this list as a callback of its own, for a task that runs one
		// callback.
		SExecCallback	InvokeCallback() const
		{
			return SExecCallback::Make(const_cast<TCallbackList*>(this), [](void *list, _Arg arg) { static_cast<const TCallbackList*>(list)->Invoke(arg); });
		}

		// What the broadcast walk reads: no lock, the list's own stamp.
		struct CReadScope
		{
			explicit CReadScope(const TCallbackList &) {}
		};
		u32		_Stamp() const { return m_Stamp; }
		u32		_SizeHint() const { return m_Callbacks.Count(); }
		u32		_Count() const { return m_Callbacks.Count(); }
		const SExecCallback	&_At(u32 i) const { return m_Callbacks[i]; }

	private:
		TArray<SExecCallback>	m_Callbacks;
		u32						m_Stamp = 0;
	};

	namespace Drawers
	{
		void	UniformScaleStream(const TStridedMemoryView<CFloat3> &view, float scale);

		u32		CopyEnabledElements(void *destination, u32 elementSize, u32 destinationCount,
									const void *source, u32 sourceStride, u32 sourceCount,
									const TStridedMemoryView<const u8> &enableMask);
	}
}
