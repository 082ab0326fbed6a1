// The mesh oven: a mesh source that a mesh codec reads (plug-ins of the kind
// "ge_mesh"; the system registers none), or a geometry generator file
// ".qwgo", baked per build target into up to three files:
//   geometry   B/<remapped name>             ".ruvo" (GetOutputPath: the
//                                            source's whole name, rock.fbx
//                                            gives rock.fbx.ruvo, so that
//                                            rock.fbx, rock.glb and rock.qwgo
//                                            of one folder never share a
//                                            baked mesh; walk.qwan and
//                                            walk.qwsa stay as they are)
//   animation  B/<remapped stem + ".qwan">
//   skeleton   B/<remapped stem + ".qwsa">
// B is the source's directory (flat output: "."). The road's first half
// (RivudIrede_BakeRoad.h, R2 to R8, kind "Mesh", global command lines
// applied) is shared; per target the oven then:
//   1. checks that the three outputs and the directory lie inside the
//      target's directory: "[Mesh][%8s] output path \"%s\" lies outside the
//      output directory \"%s\"", nothing done for the target;
//   2. unless BakeFlag_Force, skips a target whose expected outputs all
//      exist and are newer than the source, its per-asset configuration, the
//      global configuration and every dependency (and their own per-asset
//      configurations) that the codec or the generator file lists; a
//      missing expected output warns "[Mesh] Cannot determine if mesh
//      outputs are missing:%s%s%s" (" qwmm", " qwan", " qwsa");
//   3. deletes the three outputs;
//   4. runs the pre-bake line for the geometry output, again for the
//      animation output when that run fails ("[Mesh][%8s] PreBake
//      commandline failed" when no run succeeded); a configuration without
//      geometry runs no command line at all;
//   5. makes the directory with AlwaysMkdirTarget;
//   6. unless OverrideDefaultBakeWithCmdline: a target whose configuration is
//      a default copies the cached outputs (of the cache directory, looked up
//      unless BakeFlag_Force) and is produced only when a copy failed; the
//      production step runs only while the bake has not failed so far;
//   7. runs the post-bake line as the pre-bake line.
// The production step imports through the codecs (codec messages go to the
// bake log, "ERROR:     Mesh Importer ERROR: %s\n" and "WARNING:     Mesh
// Importer WARNING: %s\n"; what a codec puts in the bake's messages stays
// there) or generates the mesh, builds on either the kd-tree ("[Mesh][%8s]
// KdTree build failed"), the sampling structures and, with GenerateTetras
// and WriteVolumeSamplingAccel, tetrahedra and volume structures (their
// failures are warnings), and writes the outputs inside the target's
// directory. A codec that gives nothing without an error, or a generator
// file without a generator, writes nothing and is not a failure. A codec
// that gives nothing with an error in the bake's messages (a source it
// cannot read) fails the target: "[Mesh][%8s] failed importing source mesh
// \"%s\"" after the codec's messages. So does a generator file that cannot
// be read, or whose generator refuses its mesh (a shape past its bounds, an
// effect that does not compile): "[Mesh][%8s] failed generating source mesh
// \"%s\"" after the load's or the generator's own messages.
#pragma once

#include "RivudIrede_BakeRoad.h"
#include "RivudIrede_BakeConfig_Mesh.h"

namespace Flarewisp
{
	// The codec message stream of a bake: errors and warnings to the bake log.
	class CMeshCodecMessageStreamBaker : public CMeshCodecMessageStream
	{
	public:
		void	Report(s32 level, const CString &text) override;
	};

	class COven_Mesh : public TBakeRoadOven<COvenBakeConfig_Mesh>
	{
	public:
		bool	Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
					 const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies) override;
		bool	GetAssetDependencies(CBakeTargets, const CString &, const PBaseObjectFile &, TArray<CString> &, TMemoryView<const CStringView>) override { return true; }
		CString	GetOutputPath(const CString &sourceFileName) override;

		// The three physical outputs of one target.
		struct SOutputs
		{
			CString		m_Geometry;
			CString		m_Animation;
			CString		m_Skeleton;
		};

		// The production step alone (import or generation, structures, write
		// inside `outputRoot`); the write's answer, true when nothing was
		// imported, false when the generation failed. `geometryTarget` empty:
		// no geometry is written.
		bool	Produce(const COvenBakeConfig_Mesh &config, const char *targetName, const CString &sourcePath, const CString &outputRoot,
						const CString &geometryTarget, const SOutputs &outputs, CMessageStream &messages);

	protected:
		SRoad	_Road() const override;
		// The road's R12 for ovens that walk it whole; this oven's own Bake
		// produces through Produce, and so does this, with the same outputs
		// (_RelativeOutputs).
		bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) override;
		// The three outputs of a source relative to a target's directory, the
		// geometry's (the road's R8) given: the animation's and the skeleton's
		// are the source's name without its extension, remapped (rock.fbx:
		// rock.qwan, rock.qwsa), in the source's directory (flat: ".").
		void	_RelativeOutputs(const CString &sourcePath, const CString &relativeGeometry, CString (&outRelative)[3]) const;
		bool	_IsUpToDate(const SBakeRoadAsset &asset, const COvenBakeConfig_Mesh &config, const SOutputs &outputs, CMessageStream &messages);
	};
}
