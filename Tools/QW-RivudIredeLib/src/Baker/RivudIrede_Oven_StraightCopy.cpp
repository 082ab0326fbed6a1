// The plain copy, audio and material ovens and their configuration classes.
#include "RivudIrede_Oven_StraightCopy.h"
#include "RivudIrede_Cookery.h"

#include "ps_renderer_material.h"

#include "hbo_class_definition.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	// Registers the configuration classes of the copy and audio ovens and implements three ovens.
	// The first copies a target's source file to its output path, the second hands its own
	// configuration type to the shared configuration helpers, and the third lists the renderer
	// interfaces a material refers to as dependencies. The copy step writes its own error before
	// it returns false; the dependency walk has no message stream and reports failure by its
	// result alone.
	HBO::CClassDefinition	*COvenBakeConfig_StraightCopy::BuildClassDefinition(COvenBakeConfig_StraightCopy *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<COvenBakeConfig_StraightCopy>("COvenBakeConfig_StraightCopy"), p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_StraightCopy)

	HBO::CClassDefinition	*COvenBakeConfig_Audio::BuildClassDefinition(COvenBakeConfig_Audio *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<COvenBakeConfig_Audio>("COvenBakeConfig_Audio"), p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_Audio)

	//----------------------------------------------------------------------------

	CBakeRoadOven::SRoad	COven_StraightCopy::_Road() const
	{
		return SRoad{ .m_Kind = "StraightCopy" };
	}

	bool	COven_StraightCopy::_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages)
	{
		if (m_Cookery->FileSystem()->FileCopy(target.m_SourcePhysicalPath, target.m_OutputPath, true))
			return true;
		messages.Error("[StraightCopy][%8s] error copying \"%s\" to \"%s\"", target.m_Target->m_Name.Str(), target.m_SourcePhysicalPath.Str(), target.m_OutputPath.Str());
		return false;
	}

	//----------------------------------------------------------------------------

	bool	COven_Audio::CreateDefaultConfigIFN(const PBaseObjectFile &configFile)
	{
		return BakeConfigs::CreateDefaultConfigIFN(COvenBakeConfig_Audio::m_Handler, configFile);
	}

	COvenBakeConfig_Base	*COven_Audio::GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out)
	{
		return BakeConfigs::GatherConfigs<COvenBakeConfig_Audio>(file, sourcePath, out);
	}

	//----------------------------------------------------------------------------

	bool	COven_Material::GetAssetDependencies(CBakeTargets, const CString &sourcePath, const PBaseObjectFile &,
												 TArray<CString> &dependencies, TMemoryView<const CStringView>)
	{
		// Without a context no object file can be found or loaded, so this fails instead of
		// passing off an empty dependency list as complete.
		HBO::CContext	*context = m_Cookery->HBOContext();
		if (context == nullptr)
			return false;
		// A file the context already holds is used as it is; the path is loaded only when the
		// lookup misses.
		PBaseObjectFile	file = context->FindFile(sourcePath);
		if (file == nullptr)
			file = context->LoadFileFromPath(sourcePath);
		if (file == nullptr)
			return false;
		for (const PBaseObject &object : file->Objects())
		{
			// Objects of other classes are passed over, so a file without a material succeeds and
			// adds nothing.
			const CParticleRendererMaterial	*material = HBO::Cast<CParticleRendererMaterial>(object.Get());
			if (material == nullptr)
				continue;
			for (u32 i = 0; i < material->FeatureDescCount(); ++i)
			{
				const CParticleRendererFeatureDesc	*desc = material->FeatureDesc(i);
				// A null description is skipped, but a refused dependency ends the walk. Paths
				// added before it are not taken back out of the list.
				if (desc != nullptr && !m_Cookery->AddAssetDependency(desc->m_RendererInterfacePath, dependencies, "StraightCopy"))
					return false;
			}
		}
		return true;
	}
}
