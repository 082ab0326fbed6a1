// The editor's bake set-up: ovens, extensions, flags and the effect
// configuration, shared by the hosts that bake as the editor does.
#include "RivudIrede_EditorBake.h"
#include "RivudIrede_BakeConfig_Mesh.h"
#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_EditorMeshBake.h"
#include "RivudIrede_Oven_Mesh.h"
#include "RivudIrede_Oven_Particle.h"
#include "RivudIrede_Oven_Texture.h"

#include "ge_mesh_import.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "ps_samplers_resource_desc.h"

namespace Flarewisp
{
	namespace
	{
		// Baked effects keep the paths they were written with: the pack is the
		// same on both sides of the bake.
		bool	_KeepPath(void *, CString &)
		{
			return true;
		}

		// Through the field setter, so that the configuration sees the change.
		template<typename T>
		bool	_SetField(CBaseObject &object, const char *name, const T &value)
		{
			const u32	index = object.FindFieldIndex(CStringView(name));
			return index != kInvalidIndex && object.SetField(index, &value);
		}

		// A mesh file (rock.fbx) that a host reads itself, such as a mesh
		// renderer's, which Godot imports and draws, keeps its name; the mesh
		// of a sampler's resource descriptor, which the runtime loads, takes
		// the baked file's (rock.fbx.ruvo). Generators (".qwgo") are read by no
		// host: they always take the baked name.
		bool	_KeepHostMeshFile(void *cookery, const CBaseObject &owner, const CString &path)
		{
			const CCookery	&c = *static_cast<const CCookery*>(cookery);
			return HBO::Cast<CResourceDescriptor>(&owner) == nullptr && CEditorMeshBake::IsMeshSource(c, path) &&
				   !CString(EditorBake::kMeshSourceExtension).Equals(CFilePath::ExtensionView(path.View()), true);
		}

		u32		_AddOven(CCookery &cookery, COven *oven)
		{
			const u32	index = cookery.AddOven(oven);
			if (index == kInvalidIndex)
				Mem::Delete(oven);
			return index;
		}

		CString	_BuildVersionEntry(const CString &buildVersion)
		{
			return CString(EditorBake::kBuildVersionName) + CString(": ") + EditorBake::PlatformTags(buildVersion);
		}
	}

	namespace EditorBake
	{
		CString	PlatformTags(const CString &buildVersion)
		{
			if (buildVersion == "Editor")
				return CString("editor, desktop, windows, macos, linux");
			if (buildVersion == "AllDesktop")
				return CString("desktop, windows, macos, linux");
			if (buildVersion == "AllMobile")
				return CString("mobile, android, ios");
			return CString();
		}

		bool	AddOvens(CCookery &cookery, const SOutputPathRemap &effectOutputName, TMemoryView<const CStringView> meshFileExtensions)
		{
			COven_Particle	*particleOven = Mem::New<COven_Particle>();
			if (particleOven != nullptr)
			{
				particleOven->m_PathRemap.m_Function = &_KeepPath;
				particleOven->m_PathKeep = COven_HBO::SPathKeepDelegate{ &cookery, &_KeepHostMeshFile };
			}
			const u32	particleIndex = _AddOven(cookery, particleOven);
			const u32	textureIndex = _AddOven(cookery, Mem::New<COven_Texture>());
			const u32	meshIndex = _AddOven(cookery, Mem::New<COven_Mesh>());
			if (particleIndex == kInvalidIndex || textureIndex == kInvalidIndex || meshIndex == kInvalidIndex)
				return false;

			static const char	*const	kTextureExtensions[] = { "dds", "png", "jpg", "jpeg", "tga", "tif", "tiff", "pkm", "pvr", "hdr" };
			bool	ok = true;
			for (const char *extension : kTextureExtensions)
				ok &= cookery.AddExtension(CString(extension), textureIndex);
			ok &= cookery.AddExtension(CString(kMeshSourceExtension), meshIndex);
			// A mesh file the oven could not read would bake nothing and leave
			// the shape without its mesh: only those a started codec takes.
			const CMeshCodecHandler	*codecs = Revududuzu::MeshCodecHandler();
			for (const CStringView &extension : meshFileExtensions)
				if (codecs != nullptr && codecs->IsExtensionSupported(extension))
					ok &= cookery.AddExtension(CString(extension), meshIndex);
			ok &= cookery.AddExtension(CString("qwfx"), particleIndex, effectOutputName);

			// Every bake anew, the object file rewritten, written flat into the
			// target's folder (0x4A).
			cookery.SetFlags(cookery.Flags() | BakeFlag_Force | BakeFlag_RewriteObjectFiles | BakeFlag_FlatOutput);
			return ok;
		}

		COvenBakeConfig_Particle	*ResetEffectConfig(CCookery &cookery, bool textBake)
		{
			const PBaseObjectFile	&configFile = cookery.ConfigFile();
			if (configFile == nullptr)
				return nullptr;
			configFile->UnloadObjects();
			const PBaseObject			object = HBO::CContext::NewObjectFromHandler(COvenBakeConfig_Particle::m_Handler, cookery.HBOContext(), configFile.Get());
			COvenBakeConfig_Particle	*config = static_cast<COvenBakeConfig_Particle*>(object.Get());
			if (config == nullptr)
				return nullptr;
			_SetField<s32>(*config, "SourceConfig", s32(COvenBakeConfig_Particle::NoSource));
			_SetField<bool>(*config, "Compile", true);
			_SetField<bool>(*config, "RemoveEditorNodes", true);
			_SetField<u32>(*config, "BakeMode", u32(textBake ? BakeMode_Text : BakeMode_Binary));
			_SetField<HBO::TFieldArray<CString>>(*config, "ExtensionsRemap", HBO::TFieldArray<CString>());
			// The meshes an effect names bake with the mesh oven's defaults.
			if (!BakeConfigs::CreateDefaultConfigIFN(COvenBakeConfig_Mesh::m_Handler, configFile))
				return nullptr;
			return config;
		}

		bool	SetBuildVersion(COvenBakeConfig_Particle &config, const CString &buildVersion)
		{
			HBO::TFieldArray<CString>	versions;
			return versions.PushBack(_BuildVersionEntry(buildVersion)) != kInvalidIndex && _SetField(config, "BuildVersions", versions);
		}

		const COvenBakeConfig_Particle	*ChosenEffectConfig(CCookery &cookery, const CString &sourcePath, CMessageStream &messages, bool &outPerAsset)
		{
			outPerAsset = false;
			// AddOvens gave "qwfx" the effect oven.
			COven_Particle	*oven = static_cast<COven_Particle*>(cookery.FindOven(CStringView("effect.qwfx")));
			const SBakeTarget	*target = nullptr;
			for (const SBakeTarget &t : cookery.Targets())
			{
				if (t.m_Name == kTargetName)
					target = &t;
			}
			if (oven == nullptr || target == nullptr)
				return nullptr;
			return HBO::Cast<COvenBakeConfig_Particle>(oven->ChooseTargetConfig(*target, sourcePath, cookery.ConfigFile(), messages, &outPerAsset));
		}
	}
}
