// The bone-animation texture generator: mesh and animation imports, the
// sampling walk, the bounds and the texels.
#include "RivudIrede_AssetGeneratorTexture_BAT.h"
#include "RivudIrede_BakeLog.h"

#include "ge_coordinate_frame.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_file.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		constexpr s32	kSemantic_ProjectFilePath = 13;
		// Bone-animation textures are always laid out in this frame.
		constexpr ECoordinateFrame	kTextureFrame = Left_Handed_Z_Up;

		// The importer's errors and warnings, as lines of the bake log.
		class CMeshCodecMessageStreamGenerator : public CMeshCodecMessageStream
		{
		public:
			// Only errors and warnings are written; messages of other levels are dropped.
			void	Report(s32 level, const CString &text) override
			{
				if (level == CMessageStream::Level_Error)
					CBakeLog::Get().Print(2, "ERROR:     Mesh Importer ERROR: %s\n", text.Str());
				else if (level == CMessageStream::Level_Warning)
					CBakeLog::Get().Print(1, "WARNING:     Mesh Importer WARNING: %s\n", text.Str());
			}
		};

		// fminf and fmaxf return the other operand when one is NaN, so a NaN component does not
		// spread into the bounds.
		inline CFloat3	Min3(const CFloat3 &a, const CFloat3 &b) { return CFloat3(fminf(a.x(), b.x()), fminf(a.y(), b.y()), fminf(a.z(), b.z())); }
		inline CFloat3	Max3(const CFloat3 &a, const CFloat3 &b) { return CFloat3(fmaxf(a.x(), b.x()), fmaxf(a.y(), b.y()), fmaxf(a.z(), b.z())); }
		inline float	RowLength(const CFloat4 &row) { return sqrtf(row.x() * row.x() + row.y() * row.y() + row.z() * row.z()); }
	}

	CAssetGeneratorTexture_BAT::CAssetGeneratorTexture_BAT() {}

	CAssetGeneratorTexture_BAT::~CAssetGeneratorTexture_BAT()
	{
		_ReleaseAnimations();
		m_LoadedMesh = nullptr;
		m_OnMeshChanged.Clear();
	}

	HBO::CClassDefinition	*CAssetGeneratorTexture_BAT::BuildClassDefinition(CAssetGeneratorTexture_BAT *p)
	{
		typedef CAssetGeneratorTexture_BAT	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorTexture_BAT");
		if (def == nullptr)
			return nullptr;
		// The field offers sample counts from 4 to 8192, yet BeginGeneration and
		// WriteAnimationTexels still test for at least 2, the least the time step can work with.
		def->SetCategory("General")
			.AddField("MeshResource", p->m_MeshResource, HBO::FieldProp_Semantic(kSemantic_ProjectFilePath) | HBO::FieldProp_OnModified(&C::_AcceptPathChange) |
					  HBO::FieldProp_Description("Path of the mesh to be used, relative to the root of the project."))
			.AddField("AnimationResources", p->m_AnimationResources, HBO::FieldProp_Semantic(kSemantic_ProjectFilePath) | HBO::FieldProp_OnModified(&C::_AcceptPathChange) |
					  HBO::FieldProp_Description("Path of animation files to be used, relative to the root of the project."))
			.AddField("AnimationSampleCount", p->m_AnimationSampleCount, HBO::FieldProp_Default<u32>(4u) | HBO::FieldProp_MinMax<u32>(4u, 8192u) |
					  HBO::FieldProp_Description("Number of animation samples."))
			.AddField("UseBoneScale", p->m_UseBoneScale, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_Description("Enable bone scaling."))
			.SetCategory("Internal")
			.AddField("RealBonesCount", p->m_RealBonesCount);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorTexture_BAT)

	CFloat3	CAssetGeneratorTexture_BAT::NormalizeInRange(const CFloat3 &v, const CFloat3 &lo, const CFloat3 &hi)
	{
		CFloat3	r;
		for (u32 i = 0; i < 3; ++i)
		{
			// An axis that never changes has lo equal to hi; dividing by 1 then gives 0 instead of
			// NaN. Otherwise lo maps to 0 and hi to 1: with a range of -2 to 6, a value of 0
			// becomes 0.25.
			const float	extent = hi[i] - lo[i];
			r[i] = (v[i] - lo[i]) / (extent == 0.0f ? 1.0f : extent);
		}
		return r;
	}

	//----------------------------------------------------------------------------
	// Inputs.

	CString	CAssetGeneratorTexture_BAT::_ResolvePath(const CString &path) const
	{
		// Pack paths only: a path no pack holds resolves to nothing.
		IFileSystem	*fileSystem = Context() != nullptr ? Context()->FileSystem() : nullptr;
		const SFilePackPath	resolved = SFilePackPath::Resolve(path, fileSystem);
		// An unresolved path comes back unchanged, and LoadMesh resolves it again and refuses it
		// there.
		return resolved.Empty() ? path : resolved.m_Path;
	}

	void	CAssetGeneratorTexture_BAT::_InitImportConfig(SMeshImportConfig &config, const CString &path) const
	{
		// The defaults, the file, the generator's context, geometry and skeleton.
		config.Init();
		config.m_SourcePath = path;
		config.m_Context = Context();
		config.m_ImportGeometry = true;
		config.m_ImportSkeleton = true;
	}

	bool	CAssetGeneratorTexture_BAT::LoadMesh(const CString &resolvedPath, PResourceMesh &outMesh, u32 &outRealBones, CMessageStream &messages) const
	{
		IFileSystem	*fileSystem = Context() != nullptr ? Context()->FileSystem() : nullptr;
		const SFilePackPath	file = SFilePackPath::Resolve(resolvedPath, fileSystem);
		if (file.Empty() || !fileSystem->Exists(file))
			return false;
		SMeshImportConfig	config;
		_InitImportConfig(config, file.m_Path);
		CMeshCodecMessageStreamGenerator	codecMessages;
		const PMeshImportOut	imported = CMeshImportOut::Init(config, &codecMessages, messages);
		if (imported == nullptr || imported->m_Mesh == nullptr)
		{
			messages.Error("Unable to load mesh %s", file.m_Path.Str());
			return false;
		}
		// A mesh without a skeleton still counts as loaded, and the bone count is then left as the
		// caller had it. WriteAnimationTexels is where a missing skeleton is refused.
		outMesh = imported->m_Mesh;
		if (outMesh->Skeleton() != nullptr)
			outRealBones = outMesh->Skeleton()->SkinningBoneCount();
		return true;
	}

	// A file that cannot be loaded is skipped, so the result may hold fewer animations than paths,
	// or none. It returns false only when an array cannot grow, and then outCount is not written.
	bool	CAssetGeneratorTexture_BAT::LoadAnimations(TMemoryView<const CString> paths, TArray<PMeshImportOut> &outImports, TArray<PSkeletonAnimation> &outAnimations,
													   u32 &outCount, CMessageStream &messages) const
	{
		IFileSystem	*fileSystem = Context() != nullptr ? Context()->FileSystem() : nullptr;
		CMeshCodecMessageStreamGenerator	codecMessages;
		for (const CString &path : paths)
		{
			const SFilePackPath	file = SFilePackPath::Resolve(path, fileSystem);
			if (file.Empty() || !fileSystem->Exists(file))
			{
				messages.Error("Unable to load animation %s", (file.Empty() ? path : file.m_Path).Str());
				continue;
			}
			SMeshImportConfig	config;
			_InitImportConfig(config, file.m_Path);
			config.m_ImportAnimation = true;
			config.m_WriteBinaryAnim = true;
			config.m_RemapToZero = true;
			config.m_ImportAllAnimStacks = false;
			config.m_MergeDuplicatedAnimationPaths = false;
			config.m_ImportLevelOfDetail = 0;
			config.m_StreamFormats.m_Normals = 7;
			config.m_StreamFormats.m_Texcoords = 7;
			const PMeshImportOut	imported = CMeshImportOut::Init(config, &codecMessages, messages);
			if (imported == nullptr || imported->m_Animation == nullptr)
				continue;
			for (const PBaseObject &object : imported->m_Animation->Objects())
			{
				// The static cast below is valid only for objects whose handler is exactly that of
				// CSkeletonAnimation. The null test keeps an unset handler from matching an object
				// that has none.
				if (object == nullptr || object->GetHandler() != CSkeletonAnimation::m_Handler || CSkeletonAnimation::m_Handler == nullptr)
					continue;
				if (outAnimations.PushBack(PSkeletonAnimation(static_cast<CSkeletonAnimation*>(object.Get()))) == kInvalidIndex)
					return false;
				// One file can hold several animations. Its import is stored once for each, so
				// both arrays run in parallel.
				if (outImports.PushBack(imported) == kInvalidIndex)
					return false;
			}
		}
		// This counts the whole array, so callers must pass empty arrays or animations from an
		// earlier load would be included.
		outCount = outAnimations.Count();
		return true;
	}

	// Lets go of the animations before the imports they came from.
	void	CAssetGeneratorTexture_BAT::_ReleaseAnimations()
	{
		m_Animations.Clear();
		m_Imports.Clear();
	}

	//----------------------------------------------------------------------------
	// Generator operations.

	CUint3	CAssetGeneratorTexture_BAT::GetDimensions() const
	{
		if (m_MeshResource.Empty() || m_AnimationResources.Empty())
			return m_Dimensions;
		// A size query may have to import files, but their errors are not shown to the caller.
		CMessageStream	discarded;
		// A cached count of 0 means not known yet. BeginGeneration fills both caches, and after
		// that a query needs no import.
		u64	bones = m_RealBoneCountCache;
		if (bones == 0)
		{
			PResourceMesh	mesh;
			u32				count = 0;
			if (!LoadMesh(_ResolvePath(m_MeshResource), mesh, count, discarded))
				return m_Dimensions;
			bones = count;
		}
		u64	animations = m_AnimationCountCache;
		if (animations == 0)
		{
			TArray<PMeshImportOut>		imports;
			TArray<PSkeletonAnimation>	found;
			u32	count = 0;
			if (!LoadAnimations(m_AnimationResources.View(), imports, found, count, discarded))
				return m_Dimensions;
			// With no animation found, the height is worked out as if there were one, so it does
			// not drop to zero on that account.
			animations = count != 0 ? count : 1;
		}
		// One column per sample, and two or three rows per bone and animation: 50 bones and 4
		// animations without scale give a height of 400. WriteAnimationTexels demands this same
		// layout. The product is formed in 64 bits and held at the 32-bit maximum if it is larger.
		const u64	height = (m_UseBoneScale ? 3u : 2u) * bones * animations;
		return CUint3(m_AnimationSampleCount, height > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(height), 1);
	}

	// Loads what GenerateTexels needs and must succeed before it. The mesh comes first because the
	// animations are then checked against its skeleton.
	bool	CAssetGeneratorTexture_BAT::BeginGeneration(CMessageStream &messages, const COvenBakeConfig_Texture *)
	{
		if (m_MeshResource.Empty() || m_AnimationResources.Empty())
			return false;
		// The time step divides by S - 1.
		if (m_AnimationSampleCount < 2)
		{
			messages.Error("Cannot generate texture: AnimationSampleCount must be at least 2 (got %u)", m_AnimationSampleCount);
			return false;
		}
		const CString	resolved = _ResolvePath(m_MeshResource);
		// The mesh is loaded again only if there is none or its path has changed. EndGeneration
		// drops the mesh, so reuse happens only between two calls with no EndGeneration in
		// between.
		if (m_LoadedMesh == nullptr || !(resolved == m_LoadedMeshPath))
		{
			if (!LoadMesh(resolved, m_LoadedMesh, m_RealBoneCountCache, messages))
				return false;
			// Stored before the broadcast, so listeners run when the mesh and its path already
			// agree.
			m_LoadedMeshPath = resolved;
			if (!m_OnMeshChanged.Empty())
				m_OnMeshChanged.Broadcast(m_LoadedMesh);
		}
		// LoadAnimations appends to these arrays and counts their full length, so they have to be
		// emptied first.
		_ReleaseAnimations();
		if (!LoadAnimations(m_AnimationResources.View(), m_Imports, m_Animations, m_AnimationCountCache, messages))
			return false;

		const CSkeleton	*skeleton = m_LoadedMesh->Skeleton().Get();
		if (skeleton != nullptr)
		{
			for (const PSkeletonAnimation &animation : m_Animations)
			{
				bool	matches = true;
				for (const auto &stream : animation->m_BoneStreams)
				{
					// One stream whose target bone is not in the skeleton is enough to call the
					// animation a mismatch.
					if (stream.Get() != nullptr && skeleton->FindBoneIndex(stream->m_TargetBone) == kInvalidIndex)
					{
						matches = false;
						break;
					}
				}
				// A mismatch is reported but the animation is kept, and generation goes on.
				if (!matches)
					messages.Error("Animation %s don't match skeleton of mesh %s", animation->FilePath().Str(), m_LoadedMeshPath.Str());
			}
		}
		return true;
	}

	bool	CAssetGeneratorTexture_BAT::GenerateTexels(CImageSurface &surface, u32, u32, const COvenBakeConfig_Texture *, CMessageStream &messages)
	{
		// The mesh and animations come from BeginGeneration; without it, or after EndGeneration,
		// there is nothing to write.
		if (m_MeshResource.Empty() || m_AnimationResources.Empty() || m_LoadedMesh == nullptr || m_Animations.Empty())
			return false;
		return WriteAnimationTexels(surface, m_LoadedMesh, m_Animations.View(), messages);
	}

	bool	CAssetGeneratorTexture_BAT::EndGeneration(CMessageStream &)
	{
		// The two count caches are left as they are, so GetDimensions can still answer without
		// importing again.
		m_LoadedMesh = nullptr;
		_ReleaseAnimations();
		return true;
	}

	//----------------------------------------------------------------------------
	// Sampling.

	CAssetGeneratorTexture_BAT::SBoneSample	CAssetGeneratorTexture_BAT::_SampleBone(const CFloat4x4 &m, ECoordinateFrame from)
	{
		SBoneSample	out;
		// Matrices here hold their axes in rows 0 to 2 and the translation in row 3.
		out.m_Translation = CCoordinateFrame::TransposeVector(from, kTextureFrame, CFloat3(m[3].x(), m[3].y(), m[3].z()), false);

		// The rotation of the matrix, from its largest diagonal term.
		const float	t = m[0][0] + m[1][1] + m[2][2];
		CQuaternion	q;
		// With a positive diagonal sum, w is large enough to divide by. Identity gives t = 3, u =
		// 4 and k = 0.25, so w is 1 and the rest are 0.
		if (t > 0.0f)
		{
			const float	u = t + 1.0f;
			const float	k = 0.5f / sqrtf(u);
			q = CQuaternion((m[1][2] - m[2][1]) * k, (m[2][0] - m[0][2]) * k, (m[0][1] - m[1][0]) * k, u * k);
		}
		else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
		{
			// Here w may be near zero, so the largest of x, y and z is worked out first and the
			// others are divided by it. A half turn about x has the diagonal 1, -1, -1: u is 4, k
			// is 0.25 and x comes out as 1. The next two branches do the same for y and z.
			const float	u = m[0][0] - m[1][1] - m[2][2] + 1.0f;
			const float	k = 0.5f / sqrtf(u);
			q = CQuaternion(u * k, (m[0][1] + m[1][0]) * k, (m[2][0] + m[0][2]) * k, (m[1][2] - m[2][1]) * k);
		}
		else if (m[1][1] > m[2][2] && m[0][0] < m[1][1])
		{
			const float	u = m[1][1] - m[0][0] - m[2][2] + 1.0f;
			const float	k = 0.5f / sqrtf(u);
			q = CQuaternion((m[0][1] + m[1][0]) * k, u * k, (m[1][2] + m[2][1]) * k, (m[2][0] - m[0][2]) * k);
		}
		else
		{
			const float	u = m[2][2] - m[0][0] - m[1][1] + 1.0f;
			const float	k = 0.5f / sqrtf(u);
			q = CQuaternion((m[2][0] + m[0][2]) * k, (m[1][2] + m[2][1]) * k, u * k, (m[0][1] - m[1][0]) * k);
		}
		q = CCoordinateFrame::TransposeQuaternion(from, kTextureFrame, q);
		out.m_Rotation = CFloat4(q.x(), q.y(), q.z(), q.w());

		// Row lengths give the size of the scale but lose its sign.
		CFloat3	scale(RowLength(m[0]), RowLength(m[1]), RowLength(m[2]));
		const float	det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
						  m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
						  m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
		// A negative determinant means the matrix mirrors. The lengths cannot tell which axis is
		// flipped, so the sign is put on x by convention: a diagonal of 1, 1, -1 gives the scale
		// -1, 1, 1.
		if (det < 0.0f)
			scale.x() = -scale.x();
		out.m_Scale = CCoordinateFrame::TransposeVector(from, kTextureFrame, scale, false);
		return out;
	}

	// Calls visit for each animation, sample and skinning bone, in that order of nesting. The
	// bounds pass and the writing pass both use this walk, so the bounds cover the very samples
	// that are later normalized.
	template<typename _Visit>
	bool	CAssetGeneratorTexture_BAT::_WalkSamples(CSkeletonState &state, TMemoryView<const PSkeletonAnimation> animations, const _Visit &visit) const
	{
		const CSkeleton			&skeleton = *state.Skeleton();
		const u32				samples = m_AnimationSampleCount;
		const ECoordinateFrame	from = CCoordinateFrame::GlobalFrame();
		for (u32 a = 0; a < animations.Count(); ++a)
		{
			// Dividing by samples - 1 puts the first sample at time 0 and the last at the end: 5
			// samples over 2 seconds are 0.5 seconds apart. The caller must ensure at least 2
			// samples.
			const float	step = animations[a]->m_LengthInSeconds / float(samples - 1);
			SSkeletonAnimationPlayer	player;
			if (!player.Bind(animations[a], &state))
				return false;
			for (u32 s = 0; s < samples; ++s)
			{
				player.Evaluate(float(s) * step);
				const TMemoryView<const CFloat4x4>	skinning = state.SkinningMatrices();
				// Two indices run side by side: bone covers the whole skeleton and selects the
				// matrix, while b counts only skinning bones and selects the texture rows. Using
				// bone for the rows would leave gaps and run past the surface.
				u32	b = 0;
				for (u32 bone = 0; bone < skeleton.BoneCount(); ++bone)
				{
					if (skeleton.Bones()[bone].m_IsSkinningBone == 0)
						continue;
					visit(a, b, s, _SampleBone(skinning[bone], from));
					++b;
				}
			}
			// The state is shared by all animations, so each player lets go of it before the next
			// one binds.
			player.Clear();
		}
		return true;
	}

	// Finds one range for translation and one for scale over all animations, bones and samples, so
	// the whole texture is normalized with the same bounds. They are kept in members, where they
	// remain after the texels are written.
	void	CAssetGeneratorTexture_BAT::_ComputeBounds(CSkeletonState &state, TMemoryView<const PSkeletonAnimation> animations)
	{
		const CFloat3	inf(INFINITY);
		// The range starts inverted, so the first sample replaces both ends.
		m_TranslationBounds[0] = inf;
		m_TranslationBounds[1] = -inf;
		m_ScaleBounds[0] = inf;
		m_ScaleBounds[1] = -inf;
		_WalkSamples(state, animations, [this](u32, u32, u32, const SBoneSample &sample)
		{
			m_TranslationBounds[0] = Min3(m_TranslationBounds[0], sample.m_Translation);
			m_TranslationBounds[1] = Max3(m_TranslationBounds[1], sample.m_Translation);
			m_ScaleBounds[0] = Min3(m_ScaleBounds[0], sample.m_Scale);
			m_ScaleBounds[1] = Max3(m_ScaleBounds[1], sample.m_Scale);
		});
	}

	// Walks the animations twice: first for the bounds, then to write texels normalized by them.
	// All checks come before the first walk, so a refused call leaves the surface and the stored
	// bounds untouched.
	bool	CAssetGeneratorTexture_BAT::WriteAnimationTexels(CImageSurface &surface, const PResourceMesh &mesh, TMemoryView<const PSkeletonAnimation> animations, CMessageStream &messages)
	{
		// A null mesh is turned into a null skeleton, so the one test below covers both cases.
		const PSkeleton	skeleton = mesh != nullptr ? mesh->Skeleton() : PSkeleton();
		if (skeleton == nullptr)
		{
			messages.Error("Missing bind pose in current mesh, Could not find any skeleton data for the current mesh");
			return false;
		}
		if (animations.Empty())
		{
			messages.Message("Nothing to export: No compatible animations are selected for export");
			return false;
		}
		const u32	bones = skeleton->SkinningBoneCount();
		if (bones == 0)
		{
			messages.Error("Missing bones in current mesh: Could not find any bones data for the current mesh");
			return false;
		}
		const u32	rowsPerBone = m_UseBoneScale ? 3u : 2u;
		const u32	samples = m_AnimationSampleCount;
		// The surface must be exactly the layout: the walk writes every texel of it.
		if (samples < 2 || surface.m_Format != CImage::Format_Fp32RGBA || !TextureGenerators::SurfaceIsWritable(surface) ||
			surface.m_Size.x() != samples || u64(surface.m_Size.y()) != u64(rowsPerBone) * bones * animations.Count() || surface.m_Size.z() != 1)
			return false;
		// The walk reads each animation's length without testing the pointer.
		for (const PSkeletonAnimation &animation : animations)
		{
			if (animation == nullptr)
				return false;
		}
		const PSkeletonState	state = Mem::New<CSkeletonState>(skeleton);
		if (state == nullptr || state->BoneCount() != skeleton->BoneCount())
			return false;

		_ComputeBounds(*state, animations);
		// Puts back the bind pose, so the last pose of the bounds walk does not carry over into
		// the writing walk.
		state->ResetToBindPose();
		CFloat4		*texels = reinterpret_cast<CFloat4*>(surface.m_RawData->Data());
		const CFloat3	tMin = m_TranslationBounds[0], tMax = m_TranslationBounds[1];
		const CFloat3	sMin = m_ScaleBounds[0], sMax = m_ScaleBounds[1];
		return _WalkSamples(*state, animations, [&](u32 a, u32 b, u32 s, const SBoneSample &sample)
		{
			// Rows are grouped by animation, then by bone. With 50 bones and 2 rows each, bone 2
			// of animation 1 starts at (50 + 2) * 2 = 104: translation in row 104, rotation in row
			// 105.
			const u64	row = (u64(a) * bones + b) * rowsPerBone;
			const CFloat3	t = NormalizeInRange(sample.m_Translation, tMin, tMax);
			// Components of a unit quaternion lie between -1 and 1 and are moved into 0 to 1: -1
			// becomes 0 and 0 becomes 0.5. A reader undoes this with q * 2 - 1.
			const CFloat4	q = sample.m_Rotation.Normalized() * 0.5f + CFloat4(0.5f);
			texels[row * samples + s] = CFloat4(t.x(), t.y(), t.z(), 1.0f);
			texels[(row + 1) * samples + s] = q;
			if (rowsPerBone == 3)
			{
				// The third row exists only when bone scale is on; without it, this write would
				// land in the next bone's rows.
				const CFloat3	sc = NormalizeInRange(sample.m_Scale, sMin, sMax);
				texels[(row + 2) * samples + s] = CFloat4(sc.x(), sc.y(), sc.z(), 1.0f);
			}
		});
	}
}
