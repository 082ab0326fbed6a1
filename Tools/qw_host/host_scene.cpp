#include "host_scene.h"

#include "ps_effect_loading.h"
#include "ps_mediums.h"
#include "ps_storage.h"
#include "hbo_context.h"
#include "kr_resources.h"
#include "kr_mem.h"
#include "kr_scheduler.h"
#include "kr_stream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace QwHost
{
	namespace
	{
		constexpr u32	kMaxEffectBytes = 64u << 20;

		// The whole file, or false with the reason on `errors`.
		bool	_ReadFile(const char *path, TArray<u8> &out, FILE *errors)
		{
			FILE	*f = fopen(path, "rb");
			if (f == nullptr)
			{
				fprintf(errors, "qw_host: cannot read \"%s\": %s\n", path, strerror(errno));
				return false;
			}
			bool	ok = true;
			u8		chunk[16384];
			size_t	n;
			while (ok && (n = fread(chunk, 1, sizeof(chunk), f)) > 0)
				ok = out.Count() + n <= kMaxEffectBytes && out.PushBack(TMemoryView<const u8>(chunk, u32(n))) != kInvalidIndex;
			ok = ok && ferror(f) == 0;
			fclose(f);
			if (!ok)
				fprintf(errors, "qw_host: cannot read \"%s\": read error or larger than %u bytes\n", path, kMaxEffectBytes);
			return ok;
		}
	}

	CHostScene::CHostScene() = default;
	CHostScene::~CHostScene() { Close(); }

	bool	CHostScene::Read(const char *path, FILE *errors)
	{
		Close();
		m_Path = CString(path);
		if (!_ReadFile(path, m_Bytes, errors))
			return false;
		// The effect's folder as a read-only pack of its own, with an object
		// context over the library's resource manager.
		char	full[PATH_MAX];
		if (realpath(path, full) == nullptr)
		{
			fprintf(errors, "qw_host: cannot read \"%s\": %s\n", path, strerror(errno));
			return false;
		}
		char	*slash = strrchr(full, '/');
		m_Name = CString(slash + 1);
		*slash = '\0';
		IFileSystem	*fs = File::DefaultFileSystem();
		m_Pack = fs != nullptr ? fs->MountPack(CString(full[0] != '\0' ? full : "/"), CString(), true) : nullptr;
		m_Manager = m_Pack != nullptr ? CResourceManager::Instance() : nullptr;
		m_Context = m_Manager != nullptr ? Mem::New<HBO::CContext>(m_Manager) : nullptr;
		if (m_Context == nullptr)
		{
			fprintf(errors, "qw_host: cannot open the folder of \"%s\"\n", path);
			return false;
		}
		return true;
	}

	bool	CHostScene::Start(FILE *errors)
	{
		const char	*path = m_Path.Data();
		if (m_Context == nullptr || m_Effect != nullptr)
		{
			fprintf(errors, "qw_host: no effect read to start, or one started already\n");
			return false;
		}
		// Sources are what the samples are: unbaked files are accepted.
		SEffectLoadCtl	ctl = SEffectLoadCtl::Runtime();
		ctl.m_AllowUnbaked = true;
		ctl.m_ExpectedEncoding = 0;		// text or binary
		CConstMemoryStream	stream(m_Bytes.Data(), m_Bytes.Count());
		m_Effect = CParticleEffect::Load(stream, m_Name, ctl, m_Context, CStringView());
		if (m_Effect == nullptr)
		{
			fprintf(errors, "qw_host: \"%s\" is not a readable effect (truncated, corrupt or of another version)\n", path);
			return false;
		}

		// The CPU VM only, in memory: nothing is read from or written to a
		// bytecode cache on disk.
		if (!m_Compiler.SetupBytecodeCache(m_Name, File::DefaultFileSystem()) || !m_Compiler.AddBackendTarget(false, 1))
		{
			fprintf(errors, "qw_host: cannot set up the compiler for \"%s\"\n", path);
			return false;
		}
		m_Compiler.BindCacheCallbacks();
		if (!m_Compiler.CompileEffect(m_Effect.Get()))
		{
			fprintf(errors, "qw_host: \"%s\" does not compile (the compiler's messages are above)\n", path);
			return false;
		}

		m_Collection = Mem::New<CParticleMediumCollection>();
		if (m_Collection == nullptr || !m_Renderer.Setup(m_Collection.Get()))
		{
			fprintf(errors, "qw_host: cannot set up the particle scene\n");
			return false;
		}
		if (!m_Effect->InstallInMediumCollection(m_Collection.Get(), false))
		{
			fprintf(errors, "qw_host: \"%s\" cannot start (no layer to spawn)\n", path);
			return false;
		}
		return _StartInstance(errors);
	}

	bool	CHostScene::_StartInstance(FILE *errors)
	{
		m_Instance = m_Effect->Instantiate(m_Collection.Get());
		SEffectStartArgs	start;
		if (m_Instance == nullptr || !m_Instance->Start(start))
		{
			fprintf(errors, "qw_host: \"%s\" cannot start (no layer to spawn)\n", m_Path.Data());
			m_Instance = nullptr;
			return false;
		}
		return true;
	}

	bool	CHostScene::Restart(FILE *errors)
	{
		if (m_Collection == nullptr || m_Effect == nullptr)
			return false;
		m_Collection->UpdateFence(CEvent::Infinite);
		if (m_Instance != nullptr)
			m_Instance->KillImmediate();
		m_Instance = nullptr;
		return _StartInstance(errors);
	}

	u64		CHostScene::ParticleCount() const
	{
		if (m_Collection == nullptr)
			return 0;
		u64	count = 0;
		m_Collection->LockMediumsRead();
		for (const PParticleMedium &medium : m_Collection->MediumsLocked())
		{
			if (medium != nullptr && medium->Storage() != nullptr)
				count += medium->Storage()->ParticleCount();
		}
		m_Collection->UnlockMediumsRead();
		return count;
	}

	void	CHostScene::Close()
	{
		if (m_Collection != nullptr)
			m_Collection->UpdateFence(CEvent::Infinite);
		m_Renderer.Teardown();
		m_Instance = nullptr;
		m_Collection = nullptr;
		m_Compiler.Clear();
		m_Effect = nullptr;
		if (m_Context != nullptr)
			Mem::Delete(m_Context);
		m_Context = nullptr;
		m_Manager = nullptr;
		if (m_Pack != nullptr)
			File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
		m_Pack = nullptr;
		m_Bytes.Clear();
	}
}
