// CParticleListenedObject: a reference-counted object that others follow
// without owning it, as mediums follow their layer descriptors and spatial
// mediums their spatial descriptors.
//
// A follower holds a plain pointer, listens to the object's destruction and
// takes a listener reference: the second count kept in the reference-counted
// base's spare word. It keeps nothing alive and destroys nothing; it tells
// how many follow the object right now. The follower adds one when it starts
// following and removes it when it lets go: when it stops following, when it
// is destroyed, and when it hears of the object's destruction.
#pragma once

#include "kr_refcounter.h"

namespace Flarewisp
{
	class CParticleListenedObject : public CRefCountedObject
	{
	public:
		void	_AddListenerRef() { __atomic_add_fetch(&m_BaseWord, 1u, __ATOMIC_RELAXED); }
		void	_RemoveListenerRef() { __atomic_sub_fetch(&m_BaseWord, 1u, __ATOMIC_RELAXED); }
		u32		ListenerRefs() const { return __atomic_load_n(&m_BaseWord, __ATOMIC_RELAXED); }

	protected:
		CParticleListenedObject() = default;
	};
}
