// The copy ovens: an asset copied unchanged to every build target, along the
// common road (RivudIrede_BakeRoad.h), with the kind "StraightCopy" in every
// message. The production step copies the physical source to the output path
// (both physical), failing with "[StraightCopy][%8s] error copying \"%s\" to
// \"%s\"". The output keeps the source's file name unless the extension was
// registered with a remap of its own.
//
//   oven                 global configurations          per-asset configurations
//   COven_StraightCopy   COvenBakeConfig_StraightCopy   COvenBakeConfig_StraightCopy
//   COven_Audio          COvenBakeConfig_Audio          COvenBakeConfig_StraightCopy
//   COven_Material       COvenBakeConfig_StraightCopy   COvenBakeConfig_StraightCopy
//
// Each oven creates its global class's default in the global file. So a
// COvenBakeConfig_Audio in a per-asset file is never read, nor a
// COvenBakeConfig_StraightCopy of the global file by the audio oven.
//
// The material oven also reports the renderer interface files its materials
// need: the RendererInterfacePath of every feature description linked by a
// CParticleRendererMaterial of the file (the file found in, or else loaded
// into, the cookery's context), each through CCookery::AddAssetDependency.
#pragma once

#include "RivudIrede_BakeRoad.h"

namespace Flarewisp
{
	class COvenBakeConfig_StraightCopy : public HBO::TBaseObjectConstructor<COvenBakeConfig_StraightCopy>, public COvenBakeConfig_Base
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_StraightCopy);
	};

	class COvenBakeConfig_Audio : public HBO::TBaseObjectConstructor<COvenBakeConfig_Audio>, public COvenBakeConfig_StraightCopy
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_Audio);
	};

	class COven_StraightCopy : public TBakeRoadOven<COvenBakeConfig_StraightCopy>
	{
	public:
		bool	GetAssetDependencies(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile,
									 TArray<CString> &dependencies, TMemoryView<const CStringView> extra) override { return true; }

	protected:
		SRoad	_Road() const override;
		bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) override;
	};

	class COven_Audio : public COven_StraightCopy
	{
	public:
		bool	CreateDefaultConfigIFN(const PBaseObjectFile &configFile) override;
		COvenBakeConfig_Base	*GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) override;
	};

	class COven_Material : public COven_StraightCopy
	{
	public:
		// False when the material file cannot be loaded or the list cannot grow.
		bool	GetAssetDependencies(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile,
									 TArray<CString> &dependencies, TMemoryView<const CStringView> extra) override;
	};
}
