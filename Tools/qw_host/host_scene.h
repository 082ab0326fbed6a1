// A particle scene playing one effect the way the host plays it:
//   Read    the effect's source file (text or binary object file) and its
//           folder, mounted as a read-only pack of its own so that the files
//           the effect names (its materials) resolve inside it;
//   Start   the effect loaded through the effect model (unbaked sources
//           accepted), compiled in memory for the CPU VM (no bytecode cache
//           on disk), installed in a new medium collection with the host's
//           renderer (host_renderer.h), instantiated and started at the origin.
// Frames are then the caller's: UpdateDt + UpdateFence on Collection(), and
// Renderer().RenderFrame once the update is done.
//
// Needs every library started and the CPU VM plug-in loaded (host_boot.h).
#pragma once

#include "host_renderer.h"

#include "kr_string.h"
#include "kr_containers_array.h"
#include "kr_file.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "pt_effect_compiler.h"

#include <cstdio>

namespace Flarewisp
{
	namespace HBO { class CContext; }
	class CResourceManager;
}

namespace QwHost
{
	class CHostScene : public CNonCopyable
	{
	public:
		CHostScene();
		~CHostScene();		// Close

		// False, with the reason on `errors`, when the file cannot be read
		// (missing, a read error, larger than 64 MiB) or its folder cannot be
		// opened.
		bool	Read(const char *path, FILE *errors);
		// False, with the reason on `errors`, when the effect read is not a
		// readable effect (truncated, corrupt or of another version), does not
		// compile (the compiler's messages are logged), or the scene cannot be
		// set up or started (no layer to spawn).
		bool	Start(FILE *errors);
		// The running instance killed with its particles at once, and a new
		// one started: the effect from its beginning, in the same collection.
		bool	Restart(FILE *errors);
		// Waits for the update, tears the renderer down and releases the
		// instance, the collection and the effect.
		void	Close();

		CParticleMediumCollection	&Collection() const { return *m_Collection; }
		// The particles of every medium of the collection (none while closed).
		u64							ParticleCount() const;
		CHostRenderer				&Renderer() { return m_Renderer; }

	private:
		bool	_StartInstance(FILE *errors);

		CString					m_Path;			// as given, for the messages
		TArray<u8>				m_Bytes;		// the source file
		CString					m_Name;			// the effect's path in the pack
		PFilePack				m_Pack;
		CResourceManager		*m_Manager = nullptr;	// not owned
		HBO::CContext			*m_Context = nullptr;
		PParticleEffect			m_Effect;
		CEffectCompiler			m_Compiler;
		TRefPtr<CParticleMediumCollection>	m_Collection;
		CHostRenderer			m_Renderer;
		PParticleEffectInstance	m_Instance;
	};
}
