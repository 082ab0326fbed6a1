// QWBaker: the editor's baker of effect sources, owned by the plug-in
// (editor builds only; the export template bakes nothing). For now its lock,
// held for the whole of a bake, and its prepared flag; the cookery and the
// bake context come with the bake itself.
#pragma once

#include "kr_locks.h"

namespace Flarewisp
{
	class QWBaker : public CNonCopyable
	{
	public:
		CCriticalSection	m_Lock;
		bool				m_Prepared = false;
	};
}
