/*
 * Plays an effect for a fixed number of frames and writes each as a PNG. PlayEffect reads the
 * effect, makes the output folder, starts the workers and the scene, then hands over to _Play,
 * which updates the scene, captures its triangles, rasterises them and writes the image, frame
 * after frame. The first step that fails ends the play with code 1, and frames already written
 * stay. A listener on the log counts errors meanwhile, so a play that reached its last frame can
 * still fail.
 */
#include "host_player.h"

#include "host_camera.h"
#include "host_capture.h"
#include "host_messages.h"
#include "host_png.h"
#include "host_raster.h"
#include "host_renderer.h"
#include "host_scene.h"
#include "host_workers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <sys/stat.h>

namespace QwHost
{
	namespace
	{
		// The output folder, made with its missing parents; false when it is
		// not a folder (writing into it fails later, frame by frame).
		bool	_PrepareOutFolder(const char *folder, FILE *errors)
		{
			char	path[PATH_MAX];
			const size_t	length = strlen(folder);
			if (length == 0 || length >= sizeof(path))
			{
				fprintf(errors, "qw_host: error: the output folder path is empty or too long\n");
				return false;
			}
			memcpy(path, folder, length + 1);
			// The path is cut at each slash in turn and tested: "a/b/c" is looked at as "a", "a/b"
			// and "a/b/c". Starting at 1 keeps the slash of an absolute path from being cut to an
			// empty name.
			for (size_t i = 1; i <= length; ++i)
			{
				if (path[i] != '/' && path[i] != '\0')
					continue;
				const char	kept = path[i];
				path[i] = '\0';
				struct stat	st;
				if (stat(path, &st) != 0)
				{
					// EEXIST counts as made: another process may have created the folder since
					// stat looked.
					if (errno != ENOENT || (mkdir(path, 0755) != 0 && errno != EEXIST))
					{
						fprintf(errors, "qw_host: error: cannot create the output folder \"%s\": %s\n", path, strerror(errno));
						return false;
					}
				}
				else if (!S_ISDIR(st.st_mode))
				{
					fprintf(errors, "qw_host: error: the output \"%s\" is not a folder\n", path);
					return false;
				}
				// Puts the slash back so that the next, longer piece is whole.
				path[i] = kept;
			}
			return true;
		}

		typedef std::chrono::steady_clock	CClock;
		double	_Ms(CClock::time_point a, CClock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

		struct SFrameStats
		{
			double	m_UpdateMs = 0.0;
			double	m_RenderMs = 0.0;
			double	m_RasterMs = 0.0;
			u64		m_Particles = 0;
			u64		m_Triangles = 0;
		};

		// Vertices of the frame's batches: four per billboard.
		u64		_Particles(const CTriangleCapture &capture)
		{
			u64	vertices = 0;
			for (u32 b = 0; b < capture.BatchCount(); ++b)
				vertices += capture.Positions(b).Count();
			return vertices / 4;
		}

		// The play loop, once the effect runs in the scene.
		int		_Play(const SPlayOptions &options, CHostScene &scene, FILE *out, FILE *errors)
		{
			SCamera	camera;
			if (!BuildCamera(options.m_Camera, options.m_LookAt, options.m_FovDegrees, options.m_Width, options.m_Height, camera))
			{
				fprintf(errors, "qw_host: error: the camera at the look-at point has no direction\n");
				return 1;
			}
			// These outlive the iterations, and each frame reuses them; that is why the target is
			// cleared before rasterising.
			CRasterTarget		target;
			CTriangleCapture	capture;
			TArray<u8>			pixels;
			if (!target.Setup(options.m_Width, options.m_Height))
			{
				fprintf(errors, "qw_host: error: out of memory for a %ux%u frame\n", options.m_Width, options.m_Height);
				return 1;
			}
			SFrameStats	total;
			for (u32 frame = 1; frame <= options.m_Frames; ++frame)
			{
				SFrameStats	stats;
				const CClock::time_point	t0 = CClock::now();
				// What the update left undone for lack of memory (particles or
				// events dropped) makes the frame other than the effect: the play
				// ends there.
				const u32	shortBefore = scene.Collection().StatsCounter(CParticleMediumCollection::kStatsCounter_ShortOfMemory);
				scene.Update(camera, options.m_Dt);
				// The counter runs on from frame to frame, so what counts is the difference: 5
				// before and 8 after mean that this update fell short by 3.
				const u32	shortOf = scene.Collection().StatsCounter(CParticleMediumCollection::kStatsCounter_ShortOfMemory) - shortBefore;
				if (shortOf != 0)
				{
					fprintf(errors, "qw_host: error: frame %u: out of memory: the update of \"%s\" dropped or left unevolved %u of its particles or events\n",
							frame, options.m_EffectPath, shortOf);
					return 1;
				}
				const CClock::time_point	t1 = CClock::now();
				if (!scene.Renderer().RenderFrame(camera, capture))
				{
					if (capture.OutOfMemory())
						fprintf(errors, "qw_host: error: frame %u: out of memory for the triangles of the frame\n", frame);
					else
						fprintf(errors, "qw_host: error: frame %u: a renderer could not draw the frame (its pipeline failed, or had no memory for its buffers)\n", frame);
					return 1;
				}
				const CClock::time_point	t2 = CClock::now();
				target.Clear();
				SRasterStats	raster;
				Rasterise(capture, camera.m_ViewProj, target, &raster);
				// Checked only after t3 is taken, so the raster time covers the conversion to
				// bytes; writing the PNG is in none of the times.
				const bool	stored = target.StoreRGBA8(pixels);
				const CClock::time_point	t3 = CClock::now();
				char	path[4096];
				if (!stored || !FramePath(options.m_OutFolder, frame, path, sizeof(path)))
				{
					fprintf(errors, "qw_host: error: frame %u: no room for the image or its path\n", frame);
					return 1;
				}
				// The image borrows the pixels, so `pixels` must stay unchanged until WritePng
				// returns.
				SImageRGBA8	image;
				image.m_Width = target.Width();
				image.m_Height = target.Height();
				image.m_Pixels = pixels.Data();
				if (!WritePng(path, image, errors))
					return 1;
				stats.m_UpdateMs = _Ms(t0, t1);
				stats.m_RenderMs = _Ms(t1, t2);
				stats.m_RasterMs = _Ms(t2, t3);
				stats.m_Particles = _Particles(capture);
				stats.m_Triangles = raster.m_Triangles;
				// Printed after WritePng succeeded, so a frame's line means its file was written.
				if (options.m_Stats)
				{
					fprintf(out, "frame %u: update %.3f ms, render %.3f ms, raster %.3f ms, %llu particles, %llu triangles\n", frame,
							stats.m_UpdateMs, stats.m_RenderMs, stats.m_RasterMs, (unsigned long long)stats.m_Particles, (unsigned long long)stats.m_Triangles);
				}
				total.m_UpdateMs += stats.m_UpdateMs;
				total.m_RenderMs += stats.m_RenderMs;
				total.m_RasterMs += stats.m_RasterMs;
				total.m_Particles += stats.m_Particles;
				total.m_Triangles += stats.m_Triangles;
			}
			if (options.m_Stats)
			{
				// At least 1 from the command line, so the means never divide by zero.
				const double	n = double(options.m_Frames);
				fprintf(out, "mean of %u frames: update %.3f ms, render %.3f ms, raster %.3f ms, %.0f particles, %.0f triangles\n", options.m_Frames,
						total.m_UpdateMs / n, total.m_RenderMs / n, total.m_RasterMs / n, double(total.m_Particles) / n, double(total.m_Triangles) / n);
			}
			return 0;
		}
	}

	int		PlayEffect(const SPlayOptions &options, FILE *out, FILE *errors)
	{
		// An error the log says on the way (a file the effect reads that does
		// not read whole, a material feature it lacks, a graph that cannot
		// build) makes the frames other than the effect: they are written,
		// and the play fails, as a bake does.
		const TRefPtr<CLoggedErrors>	logged = Mem::New<CLoggedErrors>();
		if (logged == nullptr)
		{
			fprintf(errors, "qw_host: error: out of memory\n");
			return 1;
		}
		// Added before the effect is read, and removed after the scene and workers are gone, so
		// errors said while reading or shutting down count too.
		CLog::AddListener(logged);
		int	code = 1;
		{
			CHostWorkers	workers;		// outlives the scene
			CHostScene		scene;
			// The order matters: an effect that does not read leaves no folder behind, and the
			// scene starts only once the workers are set up. A failing step skips the rest and
			// leaves the code at 1.
			if (scene.Read(options.m_EffectPath, errors) && _PrepareOutFolder(options.m_OutFolder, errors) &&
				workers.Setup(options.m_Workers, errors) && scene.Start(errors))
				code = _Play(options, scene, out, errors);
			scene.Close();
		}
		CLog::RemoveListener(logged);
		if (code == 0 && logged->Count() != 0)
		{
			fprintf(errors, "qw_host: error: \"%s\" played with errors (said above): its frames may not be what the effect draws\n", options.m_EffectPath);
			code = 1;
		}
		return code;
	}
}
