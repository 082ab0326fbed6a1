// QWDependencyStamps: the files an effect's bake reads beside itself (its
// dependencies: the meshes its shapes sample, the mesh files its renderers
// draw, its textures, atlases and vector fields), each stamped by its bytes,
// so that a later load of the same bake can tell whether any of them
// changed since. The renderer materials (".qwma") are left out: the bake
// carries what it takes of them.
//
// Bytes, not file times: Godot keeps a file's time to the second, and a
// re-import within that second writes a mesh anew; a mesh baked again into
// the same bytes is no change.
//
// Reads through the runtime's file system, by the paths the effect names
// (virtual, in the mounted packs); any thread.
#pragma once

#include "hbo_file.h"
#include "kr_containers_array.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CParticleEffect;

	class QWDependencyStamps
	{
	public:
		// Every dependency of the effect read and stamped now, in the order the
		// effect gives them, each once.
		void	Stamp(const CParticleEffect &effect);
		bool	Stamped() const { return m_Stamped; }
		// The dependencies whose bytes are not those `earlier` stamped (a file
		// that came or went included), appended to `outChanged`; true when any.
		bool	Differs(const QWDependencyStamps &earlier, TArray<CString> &outChanged) const;

	private:
		struct SStamp
		{
			CString							m_Path;
			bool							m_Read = false;		// the file could be read
			CBaseObjectFile::SSourceStamp	m_Bytes;

			bool	operator==(const SStamp &other) const
			{
				return m_Path == other.m_Path && m_Read == other.m_Read && m_Bytes == other.m_Bytes;
			}
		};

		bool	_Add(const CString &path);

		TArray<SStamp>	m_Stamps;
		bool			m_Stamped = false;
	};
}
