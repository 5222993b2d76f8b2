// The Java half of the scan command: drives the scanner service's natives as the framework's
// service does and scans the host camera's images one after another. Arguments: the views
// of each image ("2,1,2": the camera's first two images are two views of image 1, ...; the
// next view is scanned only when one reads nothing), the wait for each image's result in
// milliseconds (shared by its views), then settings "CODE:PARAM:VALUE" set through the service before the first
// scan. Prints one
// line per image: "image <n> <code type> <data in hex>" or "image <n> none"; "failed <what>"
// and exit 1 when the service does not come up.
import com.android.server.BCRScannerController;
import com.android.server.BCRScannerController.Delivery;
import java.util.concurrent.TimeUnit;

public final class ScanMain {
    // The host camera's own controls (platform/include/framecam.h).
    static final int CAMERA_SELECT = 0x70;
    static final int CAMERA_WAIT_FRAME = 0x71;
    static final int EVENT_DATA = 1;
    // Every wait for the service itself ends here at the latest.
    static final long HANG_GUARD_MS = 120_000;

    static void fail(String what) {
        System.out.println("failed " + what);
        System.out.flush();
        System.exit(1);
    }

    static String hex(byte[] bytes) {
        StringBuilder s = new StringBuilder(bytes.length * 2);
        for (byte b : bytes) s.append(String.format("%02x", b & 0xff));
        return s.toString();
    }

    // Starts a cycle, waiting while the last one is still closing.
    static boolean start(BCRScannerController c) throws InterruptedException {
        long end = System.currentTimeMillis() + HANG_GUARD_MS;
        while (!c.JNI_CmStartDecode("onScanResult", 0)) {
            if (System.currentTimeMillis() > end) return false;
            Thread.sleep(1);
        }
        return true;
    }

    // One cycle on the selected image: its first data delivery, or null once System.nanoTime()
    // has reached until.
    static Delivery scan(BCRScannerController c, long until) throws InterruptedException {
        // From a frame of this image on, nothing of the one before is in the ring.
        c.JNI_Scn_IOCtrl(CAMERA_WAIT_FRAME, (int) Math.min(HANG_GUARD_MS, Integer.MAX_VALUE));
        BCRScannerController.deliveries.clear();
        if (!start(c)) fail("JNI_CmStartDecode");
        Delivery read = null;
        for (long left = TimeUnit.NANOSECONDS.toMillis(until - System.nanoTime()); left > 0 && read == null;
             left = TimeUnit.NANOSECONDS.toMillis(until - System.nanoTime())) {
            Delivery d = BCRScannerController.deliveries.poll(left, TimeUnit.MILLISECONDS);
            if (d == null) break;
            if (d.event == EVENT_DATA && d.first != null) read = d;
        }
        c.JNI_CmStopDecode(0);
        return read;
    }

    public static void main(String[] args) throws Exception {
        String[] counts = args[0].split(",");
        int[] views = new int[counts.length];
        for (int i = 0; i < counts.length; ++i) views[i] = Integer.parseInt(counts[i]);
        long timeoutMs = Long.parseLong(args[1]);
        BCRScannerController.load();
        BCRScannerController c = new BCRScannerController();
        if (!c.JNI_Init()) fail("JNI_Init");
        long end = System.currentTimeMillis() + HANG_GUARD_MS;
        while (!c.JNI_Get_State()) {
            if (System.currentTimeMillis() > end) fail("the service never became ready");
            Thread.sleep(1);
        }
        for (int i = 2; i < args.length; ++i) {
            String[] s = args[i].split(":", 3);
            if (s.length != 3) fail("setting " + args[i]);
            if (c.JNI_Scn_set(s[0], s[1], s[2]) != 1) fail("setting " + args[i] + " refused");
        }
        if (!c.JNI_CmOpen()) fail("JNI_CmOpen");
        int camera = 0;
        for (int image = 1; image <= views.length; ++image) {
            Delivery read = null;
            // The wait is the image's: its first view, which reads most, half of it, the
            // others what is left in equal shares.
            long start = System.nanoTime(), wait = TimeUnit.MILLISECONDS.toNanos(timeoutMs);
            int count = views[image - 1];
            for (int v = 0; v < count; ++v) {
                ++camera;
                if (read != null) continue;
                if (c.JNI_Scn_IOCtrl(CAMERA_SELECT, camera) != 1) fail("camera image " + camera + " unselectable");
                long left = Math.max(0, start + wait - System.nanoTime());
                long share = count == 1 ? left : v == 0 ? wait / 2 : left / (count - v);
                read = scan(c, System.nanoTime() + share);
            }
            System.out.println("image " + image + (read == null ? " none" : " " + read.codeType + " " + hex(read.first)));
            System.out.flush();
        }
        c.JNI_CmClose();
        System.out.flush();
        System.exit(0);
    }
}
